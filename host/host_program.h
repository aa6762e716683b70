#pragma once
// The program around the app: the application object, the main window with its services and
// channels, the app library run inside it, and the quit on desktop signals; then the event loop.

#include <QString>
#include <QStringList>
#include <functional>

namespace tavrin {

struct HostContext;

struct HostProgram {
    QString version;
    // Where the app library may be, in order; relative paths start at the program's folder.
    QStringList appLibraries;
    // Told once the app stands in the shown window, before the event loop runs.
    std::function<void(HostContext&)> started;
};

// Runs the program to its end; the process's exit code.
int runHostProgram(int argc, char** argv, const HostProgram& program);

} // namespace tavrin
