// The window program: one App on the main thread until the window is closed.
#include "gps_track_gui_v3.hpp"
#include "qt_translations.hpp"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("gps-track-speed-gui");
    QApplication::setDesktopFileName("gps-track-speed-gui");
    gts_gui::install_qt_translation();

    gts_gui::App app;
    app.show();
    const int rc = QApplication::exec();

    // Jobs still running would post into a window and an application that are about to
    // be destroyed: end the process here without unwinding, as closing promises not to wait.
    if (gts_gui::App::running_jobs() > 0) {
        std::fflush(nullptr);
        std::quick_exit(rc);
    }
    return rc;
}
