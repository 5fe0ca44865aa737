#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace kiv {

/// Tells the views where they run. The desktop shell installs it on its engine before the
/// views load; an engine without it answers the runtime "browser".
class DesktopMarker : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Desktop)
    QML_SINGLETON

    /// "desktop" inside the shell, "browser" elsewhere.
    Q_PROPERTY(QString runtime READ runtime CONSTANT)
    /// The address path the window opened on ("/" or "/statistics"); the views keep their own
    /// navigation in it.
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)

public:
    DesktopMarker(bool installed, QString path, QObject* parent = nullptr);

    /// Factory used by the QML engine: reads what install() put on the engine.
    static DesktopMarker* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    /// Marks `engine` as running inside the desktop shell, opened on `startPath`. Call before
    /// anything on the engine reads the marker.
    static void install(QQmlEngine& engine, const QString& startPath);

    QString runtime() const {
        return m_installed ? QStringLiteral("desktop") : QStringLiteral("browser");
    }
    QString path() const { return m_path; }
    /// Emits pathChanged only when the path changes.
    void setPath(const QString& path);

Q_SIGNALS:
    void pathChanged();

private:
    bool m_installed;
    QString m_path;
};

}  // namespace kiv
