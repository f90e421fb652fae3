// A run: the entry, start-up, the main menu loop and the shut-down.
#include "flow/Flow.h"

#include <cstring>

#include "config/Settings.h"
#include "editor/Editor.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "screen/MenuRow.h"
#include "input/Keys.h"
#include "net/Receive.h"
#include "net/Send.h"
#include "store/Wall.h"
#include "sysop/Xtra.h"
#include "viewers/Statistics.h"
#include "viewers/WallView.h"
#include "viewers/Writers.h"

namespace {

constexpr uint16_t kEntryFlags = 0x0002 | 0x2000 | 0x4000;
constexpr KeyCode kCtrlX = 24;

// The menu row, drawn while color is current.
void DrawMainMenu(TextAttr color) {
    gFlow.menuColor = color;
    DrawMenuRow(MainMenuItems(), MenuChoice);
}

void MoveHighlight(int step) { MenuChoice = int16_t(MoveMenuHighlight(MainMenuItems(), MenuChoice, step)); }

uint16_t RunEnding(uint16_t /*reason*/) {
    // Whatever the run is in the middle of, a wait for another node's lock
    // must not keep it from ending.
    NoteRunEnding();
    if (gFlow.shuttingDown) return 0;
    ShutDown();
}

// Whether another node has saved the wall since this run last read or
// wrote it; the host tells of a change to the file, the store whether it
// is another node's.
bool WallSavedElsewhere() { return HostFileChanged(WallFileName) != 0 && WallFileChanged(); }

// Another node's save: the wall as it now stands (with this run's own
// changes, as a save would write it), and the menu row as it was.
void ShowLiveWall() {
    if (!ReloadWall()) return;
    ShowWall(0);
    HostSetColor(gFlow.menuColor);
    DrawMenuRow(MainMenuItems(), MenuChoice);
}

// The main menu's key; with the live wall, a save another node makes
// meanwhile is drawn first.
KeyCode MenuKey() {
    if (!gFlow.liveWall) return ReadKey();
    for (;;) {
        KeyCode key = ReadKeyUnless(WallSavedElsewhere);
        if (key != 0) return key;
        ShowLiveWall();
        GotoMenuCursor(MainMenuItems());
    }
}

// The live wall's switch, and the watch on the wall file, started after the
// first display: a save between the run's load of the wall and now is
// looked for once here.
void StartLiveWall() {
    gFlow.liveWall = WallFileName[0] != '\0' && ReadIniSwitch(LiveWallKey);
    if (!gFlow.liveWall) return;
    HostFileChanged(WallFileName);
    if (WallFileChanged()) ShowLiveWall();
}

// Throws away the keys typed while the wall was drawn. The host hands an
// extended key to the hook and its poll gives 0 for it, as for no key: such
// a key is thrown away from the hook's slot and the polling goes on.
void DiscardTypedAhead() {
    for (;;) {
        while (HostPollKey() != 0) {
        }
        if (HookedKeyPending == 0) return;
        HookedKeyPending = 0;
        HookedKey = 0;
    }
}

void OnEnter() {
    switch (MenuChoice) {
        case 0:
            LeaveRequested = true;
            break;
        case 1:
            // A caller below the level gets no reaction at all.
            if (HostUserLevel() < gSettings.Level2Add) break;
            if (!MayPost()) {
                DrawMainMenu(gFlow.menuColor);
                break;
            }
            AddMenu();
            ClearMenuRow(7);
            if (PendingLine.text[0] == '\0') DrawMainMenu(7);
            break;
        case 2:
            ShowWriters();
            ClearMenuRow(15);
            DrawMainMenu(15);
            break;
        case 3:
            ShowStatistics();
            ShowWall(0);
            DrawMainMenu(ShowWallEndColor());
            break;
        default:
            break;
    }
}

void MenuLoop() {
    StartLiveWall();
    while (!LeaveRequested) {
        GotoMenuCursor(MainMenuItems());
        KeyCode key = MenuKey();
        switch (key) {
            case KeyEnter:
                OnEnter();
                break;
            case KeyLeft:
            case '4':
                MoveHighlight(-1);
                break;
            case KeyRight:
            case '6':
                MoveHighlight(+1);
                break;
            case 'X':
            case 'x':
            case kCtrlX:
                if (HostUserLevel() >= gSettings.LevelXtra) {
                    XtraMenu();
                    // Back from the sysop's menu: the wall as it now stands, and this menu.
                    ShowWall(0);
                    DrawMainMenu(ShowWallEndColor());
                }
                break;
            default:
                break;
        }
        if (PendingLine.text[0] != '\0') CommitLine();
    }
}

}  // namespace

[[noreturn]] void ShutDown() {
    gFlow.shuttingDown = true;
    FinishInterruptedPost();
    const SaveResult saved = SaveWall();
    // A post whose save the run's end cut off (or ended in) is heard of here:
    // its log lines, and the echo, which the next run sends it to.
    LogPendingPost(saved);
    if (saved == SaveDone && gFlow.netPending) NetKeepLine(PendingLine);
    gFlow.netPending = false;
    // The last chance is gone: what was not saved is at least in the log.
    if (saved == SaveFailed) LogUnsavedChanges();
    HostPrintf("\x07\x0c");
    RemoveKeyHook();
    HostRemoveHook(HostHookRunEnding, RunEnding, nullptr);
    HostReturn();
}

int PluginMain(int /*argc*/, char** /*argv*/) {
    ResetRun();

    // Without one of these bits the caller sees nothing and no file is opened.
    if ((HostUserFlags() & kEntryFlags) == 0) HostReturn();

    LoadSettings();
    // Only a run its settings let go on is a session of the host's.
    HostSettingsLoaded();
    InstallKeyHook();
    HostInstallHook(HostHookRunEnding, RunEnding, nullptr);
    BuildFileNames();
    WaitWhileLocked(1000);
    HostSeedRandom(unsigned(HostTimeNow() & 0xFFFF));
    LoadWall();
    NetAtStart();

    // Out-of-range defaults are taken as the first item, so the menu always
    // has a highlight and Enter always acts.
    if (gSettings.DefaultSel == 9) MenuChoice = int16_t(HostRandom() % 4);
    else MenuChoice = IsMenuItem(gSettings.DefaultSel) ? int16_t(gSettings.DefaultSel) : 0;

    SelectIdle(gSettings.OperatingSystem);

    if (HostUserAlias()[0] == '\0')
        CopyBounded(HostUserAlias(), HostUserAliasSize, HostUserName(), HostUserNameSize);

    if (gSettings.ShowMode == 9) gSettings.ShowMode = uint8_t(HostRandom() % 4 + 1);
    int32_t speed = HostConnectSpeed();
    if (speed != 0 && int32_t(uint16_t(gSettings.MinFadeSpeed)) > speed) gSettings.ShowMode = 0;

    ShowWall(gSettings.ShowMode);
    DrawMainMenu(ShowWallEndColor());
    DiscardTypedAhead();

    MenuLoop();
    ShutDown();
}
