// The program: the application titled "Pelorin", its one measuring window,
// the message loop, and at the end the release of what the window's unit
// still holds.
#include <QApplication>

#include "window/Application.h"
#include "window/Main.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  int result = 0;
  {
    TApplication Application;
    Application.SetTitle("Pelorin");
    TfmMain fmMain;
    fmMain.show();
    result = QApplication::exec();
  }
  FinalizeMain();
  return result;
}
