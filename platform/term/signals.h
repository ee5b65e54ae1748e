// The signals of the process while a terminal is open. Those by which the user ends the dialog
// (Ctrl+C, Ctrl+\, kill, hang-up) and those that ask for drawing again (a resize, fg) become
// bytes on a self-pipe that the input loop reads; every other signal that would end the
// process first gives the terminal back, then does what it would have done. Knows nothing of
// ncurses: what gives the terminal back is handed over as bytes.
#ifndef QELTCFG_PLATFORM_TERM_SIGNALS_H
#define QELTCFG_PLATFORM_TERM_SIGNALS_H

#include <string>
#include <vector>

namespace qelt::term::internal {

// True from CatchEventSignals until ReleaseSignals: one terminal at a time, as the handlers
// and ncurses are per process.
bool SignalsCaught();

// Saves the terminal's modes, opens the self-pipe and turns the event signals into bytes on
// it. To be called before ncurses starts, which installs its own handlers only where none is
// set. False, errno set and nothing to release, when the pipe cannot be made.
bool CatchEventSignals();

// The self-pipe's read end: one byte a signal, the signal's number.
int SignalPipe();

// Catches every other signal that ends the process, on a stack of its own so that a stack
// overflow is caught too. Such a signal restores the saved modes and writes `resetSequences`
// in order (each as it stands: no padding, no parameters left), then goes on to the handler
// that was there before. A sequence that no longer fits the fixed room is left out.
void CatchEndingSignals(const std::vector<std::string>& resetSequences);

// The stack of the ending signals is the calling thread's, as a signal stack is per thread:
// Leave gives the thread back the stack it had, Enter makes it the calling thread's. For a
// terminal opened on a thread that ends before the program does.
void LeaveSignalStack();
void EnterSignalStack();

// Gives back every handler and the stack, restores the saved modes and closes the pipe.
void ReleaseSignals();

}  // namespace qelt::term::internal

#endif
