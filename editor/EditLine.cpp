// The full-screen line editor: one line typed and coloured character by
// character, in FreeColor mode (foreground and background by the cursor keys)
// or Fade mode (each word through a four-colour palette).
#include <cstring>
#include <ctime>
#include <string>

#include "QaxVersion.h"
#include "config/Settings.h"
#include "editor/Censor.h"
#include "editor/EditState.h"
#include "editor/Editor.h"
#include "host/HostData.h"
#include "screen/ColorText.h"
#include "input/Keys.h"
#include "store/Stats.h"

EditorState gEditor{};

namespace {

// One of the banner's framed boxes, inner run of light magenta dashes. It
// begins in the dark grey the previous one ended in.
std::string BannerBox(int inner) {
    return Repeat(Dot, 2) + Repeat(Dash, 2) + "@X05" + Repeat(Dash, 2) + "@X0D" + Repeat(Dash, inner) + "@X05" +
           Repeat(Dash, 2) + "@X08" + Repeat(Dash, 2) + Repeat(Dot, 2);
}

void DrawBanner() {
    const std::string rule = "@X08" + BannerBox(9) + " " + BannerBox(23) + " " + BannerBox(9);
    PrintColorCodedLine(rule.c_str());
    // Row 2: the maker (columns 3-19), the program (34-46), the version (62-76).
    const std::string title =
        "  @X03[@X0BQAX@X03] @X0FL@X07amplighter"
        "              "
        "@X0FQ @X07A @X08X @X0FL i @X07n @X08e"
        "               "
        "@X0BP@X03EX @X0BV@X03ersion @X0B" +
        std::to_string(QaxVersionMajor) + "@X03.@X0B" + std::to_string(QaxVersionMinor);
    PrintColorCodedLine(title.c_str());
    PrintColorCodedLine(rule.c_str());
}

struct MacroEntry {
    const char* left;
    const char* right;
};

// Left entries are 44 columns wide with the macro character; each ends in
// light cyan, so the next macro character comes out in it.
constexpr MacroEntry MacroHelp[] = {
    {"n @X07The current user's name                  @X0B", "c @X07The current user's city@X0B"},
    {"a @X07The current user's alias                 @X0B", "f @X07The current user's first name@X0B"},
    {"p @X07The current user's password (masked)     @X0B", "y @X07The current user's country@X0B"},
    {"# @X07The current user's telephone number      @X0B", "s @X07The current user's state@X0B"},
};

void DrawMacroHelp() {
    if (!gSettings.AllowMacros) {
        PrintColorCodedLine("");
        PrintColorCodedLine("                      @X07Special text codes are @X0FNOT @X07allowed");
        return;
    }
    PrintColorCodedLine("                @X07You can use these special codes in your oneliner");
    PrintColorCodedLine("@X0B");
    const uint8_t macro = uint8_t(gSettings.MacroChar);
    for (const MacroEntry& e : MacroHelp) {
        HostPutChar(macro);
        PrintColorCoded(e.left);
        HostPutChar(macro);
        PrintColorCodedLine(e.right);
    }
    HostPutChar(macro);
    PrintColorCodedLine("v @X07The previous user's name");
}

void DrawFixedScreen(const EditState& s, TextAttr startAttr) {
    HostPrintf("\x07\x0C");
    DrawBanner();
    DrawMacroHelp();
    HostGotoXY(1, 21);
    PrintColorCodedLine(("@X08" + Repeat(Dash, 79)).c_str());
    PrintColorCodedLine("");
    PrintColorCodedLine(Repeat(Dash, 79).c_str());
    HostGotoXY(s.maxLength + 1, 22);
    HostPutChar(EndMark);
    HostSetColor(startAttr);
}

void DrawMarkers(EditState& s) {
    if (s.mode == EditMode::FreeColor) DrawFreeColorMarkers(s);
    else DrawFadeMarkers(s);
}

void TypeChar(EditState& s, TextAttr* attr, uint8_t c) {
    if (s.length >= s.maxLength) return;
    HostPutChar(c);
    s.line[s.length] = char(c);
    s.letterCount = c == ' ' ? 0 : s.letterCount + 1;
    attr[s.length] = s.currentAttr;
    ++s.length;
    s.line[s.length] = '\0';
}

void Backspace(EditState& s) {
    if (s.length > 0) {
        --s.length;
        s.line[s.length] = '\0';
        HostPrintf("\x08\x07 \x08");
        if (s.letterCount > 0) --s.letterCount;
    }
    if (s.mode == EditMode::FreeColor) HostSetColor(s.currentAttr);
}

void HandleKey(EditState& s, TextAttr* attr, KeyCode key) {
    switch (key) {
    case KeyEnter:
        s.done = true;
        return;
    case KeyEsc:
        s.line[0] = '\0';
        s.length = 0;
        s.done = true;
        return;
    case KeyTab:
        s.mode = s.mode == EditMode::FreeColor ? EditMode::Fade : EditMode::FreeColor;
        s.helpDirty = true;
        return;
    case KeyBackspace:
        Backspace(s);
        return;
    case KeyRight:
    case KeyLeft:
    case KeyUp:
    case KeyDown:
    case KeyCtrlF:
    case KeyCtrlB:
        if (s.mode == EditMode::FreeColor) FreeColorKey(s, key);
        else FadeKey(s, key);
        return;
    default:
        break;
    }
    // A character key carries its byte in the low byte; extended keys have 0
    // there and, like control characters, do nothing.
    const uint8_t c = uint8_t(key & 0xFF);
    const uint8_t high = uint8_t(key >> 8);
    if (c >= 32 && (high == 0 || high == 0xFF)) TypeChar(s, attr, c);
}

// No line: the text empty.
EditResult DropLine(char* text) {
    std::memset(text, 0, LineCapacity + 1);
    return LineDropped;
}

void FillPendingStat(uint8_t kind) {
    std::tm tm{};
    HostLocalTime(HostTimeNow(), &tm);
    StatRecord stat{};
    if (gSettings.AliasMode)
        CopyBounded(stat.writer, sizeof stat.writer, HostUserAlias(), HostUserAliasSize);
    else
        CopyBounded(stat.writer, sizeof stat.writer, HostUserName(), HostUserNameSize);
    stat.day = uint8_t(tm.tm_mday);
    stat.month = uint8_t(tm.tm_mon + 1);
    stat.year = uint8_t(tm.tm_year);
    stat.altChars = 0;
    stat.postKind = kind;
    PendingStat = stat;
}

// Letters through the alternate character set; a letter right after a '~'
// stays as typed. A letter whose table entry is empty keeps its form.
void ConvertLine(char* line, int length) {
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
    for (int k = 0; k < 26; ++k) {
        if (gSettings.AltUpperCase[k] != '\0') table['A' + k] = uint8_t(gSettings.AltUpperCase[k]);
        if (gSettings.AltLowerCase[k] != '\0') table['a' + k] = uint8_t(gSettings.AltLowerCase[k]);
    }
    for (int i = 0; i < length; ++i)
        if (i == 0 || line[i - 1] != '~') line[i] = char(table[uint8_t(line[i])]);
}

bool AskConversion() {
    if (gSettings.AltCharSet == 0) return false;
    if (gSettings.AltCharSet == 1) return true;
    HostGotoXY(20, 20);
    PrintColorCoded("@X0FC@X07onvert this line to @X0F\xEE\xC0i\xC2\xEE @X07characters @X0F? ");
    return HostAskYesNo(0) != 0;
}

void StartColours(EditState& s, TextAttr* startAttr) {
    const uint8_t colorMode = gSettings.DefaultColorMode;
    s.mode = (colorMode == 2 || colorMode == 3) ? EditMode::Fade : EditMode::FreeColor;
    if (colorMode == 3) {
        // Only palettes 0 to 7 exist; a larger value takes the first.
        s.fadeScheme = gSettings.DefaultFadePalette < FadeSchemes ? gSettings.DefaultFadePalette : 0;
    } else {
        s.fadeScheme = HostRandom() % FadeSchemes;
    }
    TextAttr a;
    if (colorMode == 1) a = TextAttr(HostRandom() % 15 + 1);
    else if (colorMode == 2 || colorMode == 3) a = gSettings.FadeColor[s.fadeScheme][0];
    else a = gSettings.DefaultAttr;   // 0, and any mode beyond 3
    s.foreground = a % 16;
    s.background = a / 16;
    s.currentAttr = a;
    *startAttr = a;
}

}  // namespace

// Censored in the line buffer before it is copied, so that a NUL StripChar
// ends it in both.
bool FinishTypedLine(char* line, char* text, TextAttr* attr, uint8_t kind, bool convert) {
    FillPendingStat(kind);
    int length = int(std::strlen(line));
    if (gSettings.CensorMode > 0) {
        CensorLine(line, attr);
        // A NUL StripChar may have ended the line early.
        length = int(std::strlen(line));
        std::memset(line + length, 0, size_t(LineCapacity + 1 - length));
        if (length == 0) return false;
    }
    if (convert) {
        ConvertLine(line, length);
        PendingStat.altChars = 1;
    }
    std::memcpy(text, line, LineCapacity + 1);
    return true;
}

EditResult EditLine(char* text, TextAttr* attr, uint8_t kind) {
    EditState s{};
    TextAttr startAttr = 0;
    StartColours(s, &startAttr);
    s.maxLength = gSettings.MaxChar < LineCapacity ? gSettings.MaxChar : LineCapacity;
    s.length = 0;
    s.letterCount = 0;
    s.helpDirty = true;
    s.markersDirty = true;
    s.done = false;

    DrawFixedScreen(s, startAttr);

    while (!s.done) {
        if (s.helpDirty) {
            if (s.mode == EditMode::FreeColor) DrawFreeColorHelp();
            else DrawFadeHelp(s);
            s.helpDirty = false;
            s.markersDirty = true;
        }
        if (s.markersDirty) {
            DrawMarkers(s);
            s.markersDirty = false;
        }
        if (s.mode == EditMode::Fade) {
            s.currentAttr = FadeAttr(s);
            HostSetColor(s.currentAttr);
            HostGotoXY(31, 20);
            HostPrintf(" Current attribute ");
        } else {
            s.currentAttr = FreeColorAttr(s);
        }
        HostGotoXY(s.length + 1, 22);
        HandleKey(s, attr, ReadKey());
    }

    // An empty line is never a line, also when MinChar is 0: it is dropped.
    if (s.length < gSettings.MinChar || s.length == 0) return DropLine(text);

    // While the caller is asked, the line is finished: a run that ends from
    // outside in the question still gets it (FinishInterruptedLine).
    gEditor.asking.pending = true;
    std::memcpy(gEditor.asking.line, s.line, sizeof gEditor.asking.line);
    gEditor.asking.text = text;
    gEditor.asking.attr = attr;
    gEditor.asking.kind = kind;
    const bool convert = AskConversion();
    gEditor.asking.pending = false;
    if (!FinishTypedLine(s.line, text, attr, kind, convert)) return DropLine(text);
    return LineAccepted;
}

bool FinishInterruptedLine(uint8_t* kind) {
    if (!gEditor.asking.pending) return false;
    gEditor.asking.pending = false;
    *kind = gEditor.asking.kind;
    return FinishTypedLine(gEditor.asking.line, gEditor.asking.text, gEditor.asking.attr, gEditor.asking.kind, false);
}

void ResetEditor() { gEditor = EditorState{}; }
