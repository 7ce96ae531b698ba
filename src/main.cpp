// lektab: converts zorvinta.txt into the lesson table lektion.lis on a full
// screen of five windows. Answers --help and --version, or else starts the
// terminal, then the system in its order.
#include <cstdio>

#include "console/terminal.h"
#include "conversion/run.h"
#include "startup/arguments.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  const int answered = AnswerArguments(argc, argv);
  if (answered >= 0) return answered;
  const TerminalStartResult started = TerminalStart();
  if (started != TerminalStarted) {
    std::fprintf(stderr, "%s\n", TerminalStartMessage(started));
    return 1;
  }
  RunStartup();
  RunConversion();
}
