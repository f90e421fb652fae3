// What the line editor's parts share: the state of one line being typed, and
// the two colour modes, FreeColor (FreeColor.cpp) and Fade (Fade.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "host/Host.h"
#include "input/Keys.h"

// The line and its record hold at most this many characters and a NUL.
constexpr int LineCapacity = 79;
constexpr int FadeSchemes = 8;

constexpr KeyCode KeyTab = 9;
constexpr KeyCode KeyCtrlF = 6;
constexpr KeyCode KeyCtrlB = 2;

constexpr char Dot = char(250);
constexpr char Dash = char(196);
constexpr char Block = char(219);
constexpr uint8_t EndMark = 254;
constexpr uint8_t Triangle = 30;

enum class EditMode { FreeColor, Fade };

struct EditState {
    char line[LineCapacity + 1];
    int length;
    int maxLength;
    EditMode mode;
    int foreground;
    int background;
    int fadeScheme;
    int letterCount;
    TextAttr currentAttr;
    bool helpDirty;
    bool markersDirty;
    bool done;
};

// The line whose question is being asked, and where it goes.
struct Asking {
    bool pending;
    char line[LineCapacity + 1];
    char* text;
    TextAttr* attr;
    uint8_t kind;
};

// The editor's run state: what outlives one call of EditLine.
struct EditorState {
    Asking asking;
};
extern EditorState gEditor;

inline std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

// Clears the two cells of a marker under the help.
inline void EraseAt(int column, int row) {
    HostGotoXY(column, row);
    HostPrintf("\x07  ");
}

// FreeColor: foreground and background by the cursor keys.
void DrawFreeColorHelp();
void DrawFreeColorMarkers(EditState& s);
TextAttr FreeColorAttr(const EditState& s);
void FreeColorKey(EditState& s, KeyCode key);

// Fade: each word through one of the four-colour palettes.
void DrawFadeHelp(const EditState& s);
void DrawFadeMarkers(const EditState& s);
TextAttr FadeAttr(const EditState& s);
void FadeKey(EditState& s, KeyCode key);
