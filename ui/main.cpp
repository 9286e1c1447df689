// The program pastiq.
#include <cstdio>
#include <string>

#include <wx/app.h>

#include "app.h"
#include "desktop.h"
#include "platform/sim.h"
#include "platform/x11.h"
#include "startup.h"

wxIMPLEMENT_APP_NO_MAIN(PastiqApp);

int main(int argc, char** argv) {
  // A restart after an update: start afresh and end, before any toolkit.
  int code = 0;
  if (HandleCommitArgument(argc, argv, &code)) return code;
  // Help, the version or a wrong argument: said, and nothing else done.
  if (HandleInformationArguments(argc, argv, &code)) return code;
  // The desktop before the toolkit, so that a missing display is told in
  // our words. The program works on the X11 desktop, or on the simulated
  // one when asked to.
  platform::SetRealDesktop(&platform::x11::OpenDesktop);
  platform::SetSimulatedDesktop(&platform::sim::OpenDesktop);
  std::string error;
  if (!OpenDesktop(&error)) {
    std::fprintf(stderr, "pastiq: %s\n", error.c_str());
    return 1;
  }
  StartReadingFonts();
  return wxEntry(argc, argv);
}
