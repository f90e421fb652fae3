// The terminal host's run state, and the lines it writes to the run's log.
#include "host/terminal/TermState.h"

namespace term {

Term* gT = nullptr;
volatile sig_atomic_t gSignal = 0;

void Log(const char* text) { TermLogWrite(&gT->log, 0, text); }

void LogError(const char* text, bool alsoSyslog) { TermLogWrite(&gT->log, HostLogError, text, alsoSyslog); }

}  // namespace term
