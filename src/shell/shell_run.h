#pragma once

#include "shell/app_description.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>

class QGuiApplication;
class QQmlApplicationEngine;
class QQuickWindow;

namespace kiv {

class LocalService;

/// Stack size of the thread that builds the application description.
inline constexpr std::size_t kDescriptionStackSize = std::size_t{8} * 1024 * 1024;

/// Exit status when the application description cannot be built.
inline constexpr int kDescriptionFailureStatus = 101;

/// The outcome of building the description: the description, or why it failed.
struct DescriptionResult {
    std::optional<AppDescription> description;
    QString error;
};

/// Runs `builder` on a new thread with a stack of `stackSize` bytes and waits for it. An
/// exception thrown by the builder becomes the result's error. Works without a QCoreApplication.
[[nodiscard]] DescriptionResult buildDescriptionOnThread(
    const DescriptionBuilder& builder, std::size_t stackSize = kDescriptionStackSize);

/// Sets the application's name, version, organisation and desktop file name. Safe to call
/// before the application object exists.
void applyIdentity(const AppIdentity& identity);

/// Loads the main window of `description` into `engine`, opened on `path` (the window's start
/// path when empty): the path is resolved through the resource store and kept for the views,
/// which learn that they run on the desktop. The window reports a failure of `localService`
/// (when given). Returns the window, or nullptr with `error` set when the start page cannot be
/// resolved or loaded.
QQuickWindow* openMainWindow(QQmlApplicationEngine& engine, const AppDescription& description,
                             QString* error = nullptr, const QString& path = {},
                             LocalService* localService = nullptr);

/// What the command line asks of the entry.
enum class ShellAction { Run, SelfCheck, Help, Version, Error };

/// The command line read: the action, and for Error the message naming the bad argument.
struct ShellArguments {
    ShellAction action = ShellAction::Run;
    QString message;
};

/// Reads the entry's own options from `args` (without the program name). "--help"/"-h" and
/// "--version" win wherever they stand; "--self-check" asks for the self-check; anything else
/// is an Error. Qt removes its own options ("-platform offscreen", ...) from argv when the
/// application object is made, so the entry reads what is left after that.
[[nodiscard]] ShellArguments parseShellArguments(const QStringList& args);

/// The text of "--help": synopsis, options and exit statuses.
[[nodiscard]] QString shellUsage();

/// Exit status of an unknown argument.
inline constexpr int kUsageStatus = 2;

/// What the run procedure may be given besides argc/argv.
struct ShellOptions {
    DescriptionBuilder builder = buildAppDescription;
    std::FILE* errorStream = stderr;
    std::FILE* outputStream = stdout;
    /// Look for the local kiv-server and start the one beside the program when none answers.
    bool startLocalService = true;
    /// Called once the main window exists, before the event loop starts.
    std::function<void(QQuickWindow&)> onWindowOpened;
};

/// The shell's run procedure: answers "--help" and "--version" on `outputStream` without a
/// display, builds the description on its own thread (failure: a message on `errorStream` and
/// status 101), creates the application with its identity, refuses an unknown argument (status
/// 2), opens the main window and runs the event loop until the window closes. With
/// "--self-check" it opens the window, checks that the views, their QML modules and the
/// embedded resources load without a warning, and ends at once (0 when they do, else 1).
/// Returns the exit status.
int runShell(int& argc, char** argv, const ShellOptions& options = {});

}  // namespace kiv
