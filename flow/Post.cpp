// Posting a line: the add menu and the commit of the line to the wall.
#include <cstring>
#include <ctime>

#include "config/BanList.h"
#include "config/Settings.h"
#include "editor/Editor.h"
#include "flow/Flow.h"
#include "host/Host.h"
#include "host/HostData.h"
#include "screen/ColorText.h"
#include "screen/MenuRow.h"
#include "input/Keys.h"
#include "net/Send.h"
#include "store/Posts.h"
#include "store/Stats.h"
#include "store/Wall.h"
#include "viewers/Statistics.h"
#include "viewers/WallView.h"

namespace {

constexpr size_t kLogTextSize = 64;   // of a name or an address in the log

// A text of the caller's for the log: bounded, control bytes as '.'.
void ForLog(char* out, size_t size, const char* text, size_t textSize) {
    CopyBounded(out, size, text, textSize);
    for (char* p = out; *p; ++p)
        if (uint8_t(*p) < 0x20 || *p == 0x7F) *p = '.';
}

// "NAME" or "NAME from ADDRESS", for the log.
void WhoForLog(char* out, size_t size) {
    char name[HostUserNameSize], address[kLogTextSize];
    ForLog(name, sizeof name, HostUserName(), HostUserNameSize);
    ForLog(address, sizeof address, HostItemText(HostCallerAddress), kLogTextSize);
    if (address[0]) FormatToField(out, size, "%s from %s", name, address);
    else CopyToField(out, size, name);
}

void LogBadBanLine(int line, const char* why, const char* text, void* context) {
    int& count = *static_cast<int*>(context);
    // A few are enough to find the mistake; each caller's Add would log them all again.
    if (++count > 3) return;
    char msg[192];
    FormatToField(msg, sizeof msg, "QAXLine : QAXLINE.BAN line %d skipped (%s): %s", line, why, text);
    HostLog(HostLogInfo, msg);
}

void ReadGuard() {
    if (gFlow.guardRead) return;
    gFlow.guardRead = true;
    ReadGuardSettings();
    int bad = 0;
    const bool banList = ReadBanList(&gFlow.bans, LogBadBanLine, &bad);
    if (bad > 3) {
        char msg[96];
        FormatToField(msg, sizeof msg, "QAXLine : QAXLINE.BAN: %d more lines skipped", bad - 3);
        HostLog(HostLogInfo, msg);
    }
    gFlow.poster = PosterOf(HostUserName(), HostUserNameSize, HostUserAlias(), HostUserAliasSize,
                       HostItemText(HostCallerAddress));
    const bool exempt = HostUserLevel() >= gSettings.LevelXtra && !gGuard.LimitSysop;
    gFlow.guardOn = GuardLimitsOn(gGuard) || banList;
    gFlow.guarded = !exempt && (GuardLimitsOn(gGuard) || !gFlow.bans.entries.empty());
}

// "14 minutes", "1 minute", "3 hours": how long a wait is, rounded up.
void WaitText(int64_t seconds, char* out, size_t size) {
    int64_t minutes = (seconds + 59) / 60;
    if (minutes < 1) minutes = 1;
    if (minutes < 120) FormatToField(out, size, "%lld minute%s", (long long)minutes, minutes == 1 ? "" : "s");
    else FormatToField(out, size, "%lld hours", (long long)((minutes + 59) / 60));
}

// "1 line", "3 lines".
void CountText(int count, const char* noun, char* out, size_t size) {
    FormatToField(out, size, "%d %s%s", count, noun, count == 1 ? "" : "s");
}

// A sysop's text with %t (the wait) and %n (the lines) put in, %% a '%', cut
// to what the row leaves beside the enter prompt.
void ExpandRefusal(const char* text, const GuardCheck& c, char* out, size_t size, int visibleMax) {
    char wait[32], lines[32];
    WaitText(c.waitSeconds, wait, sizeof wait);
    CountText(c.count, "line", lines, sizeof lines);
    size_t n = 0;
    int visible = 0;
    auto put = [&](char ch) {
        if (n + 1 >= size || visible >= visibleMax) return false;
        out[n++] = ch;
        ++visible;
        return true;
    };
    auto putText = [&](const char* t) {
        while (*t && put(*t)) ++t;
    };
    for (size_t i = 0; text[i] != '\0' && n + 1 < size; ++i) {
        const char ch = text[i];
        if (ch == '%' && (text[i + 1] == 't' || text[i + 1] == 'n' || text[i + 1] == '%')) {
            ++i;
            if (text[i] == 't') putText(wait);
            else if (text[i] == 'n') putText(lines);
            else put('%');
        } else if (ch == '@' && text[i + 1] == 'X') {
            // A colour code takes no column; one cut short is dropped.
            if (text[i + 2] == '\0' || text[i + 3] == '\0') break;
            if (n + 4 >= size) break;
            for (int k = 0; k < 4; ++k) out[n++] = text[i + size_t(k)];
            i += 3;
        } else if (ch == '@') {
            if (text[i + 1] == '\0' || n + 2 >= size || visible >= visibleMax) break;
            out[n++] = '@';
            out[n++] = text[++i];
            ++visible;
        } else if (!put(ch)) {
            break;
        }
    }
    out[n] = '\0';
}

// One line on the menu row and the enter prompt after it.
void TellRefusal(const char* text, const GuardCheck& c) {
    char shown[256];
    const int room = 79 - 1 - VisibleLength(gSettings.EnterPrompt);
    ExpandRefusal(text, c, shown, sizeof shown, room > 0 ? room : 0);
    ClearMenuRow(7);
    GotoMenuRow(1);
    PrintColorCoded(shown);
    PrintColorCoded("@X07 ");
    ShowEnterPrompt(MenuRow, 0);
    ClearMenuRow(7);
}

const char* RefusalText(GuardVerdict v) {
    switch (v) {
        case GuardInterval: return gGuard.PostIntervalText;
        case GuardDaily: return gGuard.PostsPerDayText;
        case GuardShare: return gGuard.WallShareText;
        case GuardDuplicate: return gGuard.NoDuplicatesText;
        default: return gGuard.BannedText;
    }
}

// The refusal in the log, with who and, for a line he wrote, its text.
void LogRefusal(const GuardCheck& c, const BanEntry* ban, const OnelinerRecord* line) {
    char who[HostUserNameSize + kLogTextSize + 8], why[96], msg[256];
    WhoForLog(who, sizeof who);
    char wait[32], count[32];
    WaitText(c.waitSeconds, wait, sizeof wait);
    CountText(c.count, c.verdict == GuardDaily ? "post" : "line", count, sizeof count);
    if (ban) FormatToField(why, sizeof why, "banned by QAXLINE.BAN line %d", ban->line);
    else if (c.verdict == GuardInterval) FormatToField(why, sizeof why, "PostInterval, he may post again in %s", wait);
    else if (c.verdict == GuardDaily) FormatToField(why, sizeof why, "PostsPerDay, %s in 24 hours", count);
    else if (c.verdict == GuardShare) FormatToField(why, sizeof why, "WallShare, he holds %s of the wall", count);
    else CopyToField(why, sizeof why, "NoDuplicates, the line is on the wall already");
    FormatToField(msg, sizeof msg, "QAXLine : Post refused to %s: %s", who, why);
    HostLog(HostLogInfo, msg);
    if (line) {
        FormatToField(msg, sizeof msg, "              %s", line->text);
        HostLog(HostLogInfo, msg);
    }
}

// The lines of a post on the wall: what it shows, and who really wrote it.
void LogPosted() {
    char buffer[256];
    FormatToField(buffer, sizeof buffer, "QAXLine : User entered a oneliner as %s", PendingLine.writer);
    HostLog(0, buffer);
    FormatToField(buffer, sizeof buffer, "              %s", PendingLine.text);
    HostLog(0, buffer);
    // The wall says only AnonStr (or an alias); the sysop's log keeps who it
    // was, and under the limits where he came from, whatever the wall says.
    if (gFlow.guardOn) {
        char who[HostUserNameSize + kLogTextSize + 8];
        WhoForLog(who, sizeof who);
        FormatToField(buffer, sizeof buffer, "QAXLine : Posted %sby %s", PendingStat.postKind == 2 ? "anonymously " : "",
                      who);
        HostLog(0, buffer);
    } else if (PendingStat.postKind == 2) {
        char name[HostUserNameSize];
        ForLog(name, sizeof name, HostUserName(), HostUserNameSize);
        FormatToField(buffer, sizeof buffer, "QAXLine : Posted anonymously by %s", name);
        HostLog(0, buffer);
    }
}

// A post the save refused: the wall as it is, the reason, the main menu again.
void RefusedAtCommit() {
    ShowWall(0);
    TellRefusal(RefusalText(LastRefusal().verdict), LastRefusal());
    std::memset(&PendingLine, 0, sizeof PendingLine);
    std::memset(PendingLine.attr, 0x07, sizeof PendingLine.attr);
    LeaveRequested = false;
    DrawMenuRow(MainMenuItems(), MenuChoice);
}

void SetWriter(const char* name, size_t size) {
    CopyBounded(PendingLine.writer, sizeof PendingLine.writer, name, size);
}

// The caller's own name under which the line of this kind stands.
void SetWriterFor(int kind) {
    const Settings& s = gSettings;
    if (kind == 0) SetWriter(HostUserName(), HostUserNameSize);
    else if (kind == 1 && HostUserAlias()[0] != '\0') SetWriter(HostUserAlias(), HostUserAliasSize);
    else if (kind == 1) SetWriter(HostUserName(), HostUserNameSize);
    else SetWriter(s.AnonStr, sizeof s.AnonStr);
}

// Enter on an item: the editor for a way of posting the sysop allows.
// True when the menu is to be left.
bool Choose(int choice) {
    const Settings& s = gSettings;
    const bool allowed[3] = {s.AllowRealName != 0, s.AllowAlias != 0, s.AllowAnonymous != 0};
    if (choice < 0 || choice > 2) return true;
    if (!allowed[choice]) return false;
    if (EditLine(PendingLine.text, PendingLine.attr, uint8_t(choice)) == LineDropped) {
        // Back to the wall and this menu, on the item he chose.
        ShowWall(0);
        DrawMenuRow(AddMenuItems(), choice);
    }
    SetWriterFor(choice);
    return false;
}

}  // namespace

void AddMenu() {
    const Settings& s = gSettings;
    const MenuItems menu = AddMenuItems();
    ClearMenuRow(7);
    for (int i = 0; i < MenuItemCount; ++i) DrawMenuItem(menu, i, false);

    // A default outside the four items is taken as the first one.
    int choice = s.AddDefaultSel == 9 ? HostRandom() % 3 : s.AddDefaultSel;
    if (choice < 0 || choice >= MenuItemCount) choice = 0;
    DrawMenuItem(menu, choice, true);
    DrawMenuPrompt(menu);

    bool leave = false;
    while (!leave) {
        GotoMenuCursor(menu);
        KeyCode key = ReadKey();
        switch (key) {
            case 'X':
            case 'x':
            case KeyEsc:
                leave = true;
                break;
            case KeyLeft:
            case '4':
                choice = MoveMenuHighlight(menu, choice, -1);
                break;
            case KeyRight:
            case '6':
                choice = MoveMenuHighlight(menu, choice, +1);
                break;
            case KeyEnter:
                leave = Choose(choice);
                break;
            default:
                break;
        }
        if (PendingLine.text[0] != '\0') leave = true;
    }
}

void StoreLine() {
    // The editor's result and the writer are terminated within their fields.
    PendingLine.text[sizeof PendingLine.text - 1] = '\0';
    PendingLine.writer[sizeof PendingLine.writer - 1] = '\0';

    std::tm now{};
    HostLocalTime(HostTimeNow(), &now);
    StampLine(PendingLine, now);

    // Noted by the store before anything that waits for the caller: a line
    // whose commit fails is tried again by the shut-down.
    if (gFlow.guarded) PostGuardedLine(PendingLine, gFlow.poster);
    else PostLine(PendingLine);
    LeaveRequested = true;

    gFlow.logPending = gFlow.guarded;
    if (!gFlow.logPending) LogPosted();
    gFlow.netPending = true;

    // Counted when the wall file has the line, not before.
    QueueStatRecord();
}

bool FinishInterruptedPost() {
    uint8_t kind = 0;
    if (!FinishInterruptedLine(&kind) || kind > 2) return false;
    SetWriterFor(kind);
    StoreLine();
    return true;
}

bool MayPost() {
    ReadGuard();
    if (!gFlow.guarded) return true;
    // Logged before he is told: the telling waits for his Enter, and a
    // caller who hangs up there must still leave his trace.
    if (const BanEntry* ban = FindBan(gFlow.bans, gFlow.poster)) {
        const GuardCheck none;
        LogRefusal(none, ban, nullptr);
        TellRefusal(gGuard.BannedText, none);
        return false;
    }
    if (!GuardLimitsOn(gGuard)) return true;
    const GuardCheck c = PrecheckPoster(gFlow.poster);
    if (c.verdict == GuardAdmit) return true;
    LogRefusal(c, nullptr, nullptr);
    TellRefusal(RefusalText(c.verdict), c);
    return false;
}

void LogPendingPost(SaveResult saved) {
    if (!gFlow.logPending) return;
    gFlow.logPending = false;
    if (saved == SaveRefused) LogRefusal(LastRefusal(), nullptr, &PendingLine);
    else LogPosted();
}

void CommitLine() {
    const Settings& s = gSettings;
    StoreLine();
    // The wall file gets the line now, merged with what other nodes saved;
    // the wall shown is the one written.
    const SaveResult saved = CommitWall();
    LogPendingPost(saved);
    // Into the echo once it is on this wall (a save that failed is tried
    // again by the shut-down, which then notes it for the echo).
    if (saved != SaveFailed) gFlow.netPending = false;
    if (saved == SaveDone) NetSendLine(PendingLine);
    if (saved == SaveRefused) {
        RefusedAtCommit();
        return;
    }
    ShowWall(0);
    GotoMenuRow(1);
    if (saved == SaveFailed) {
        PrintColorCoded(LineNotSavedText);
        ShowEnterPrompt(MenuRow, 0);
        ClearMenuRow(7);
    }

    int16_t reward = int16_t(uint16_t(s.RewardTime));
    if (reward != 0) {
        PrintColorCoded(RewardTextBefore);
        HostPrintf("%d", int(reward));
        PrintColorCoded(RewardTextAfter);
        ShowEnterPrompt(MenuRow, 0);
        // Only once he has pressed Enter.
        HostAddMinutes(reward);
    } else {
        ShowEnterPrompt(MenuRow, 1);
    }

    if (s.StatsAfterAdd) ShowStatistics();
}
