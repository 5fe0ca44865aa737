#pragma once

// Stacking order of the window's layers (z within the window's content item): the page, the
// left drawer and the toast below modal sheets; the similar-note hint, card context menus and
// the interface settings above them; the editor's floating menus and tooltips on top.

#include <QObject>
#include <QQmlEngine>

namespace kiv {

class Layers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(int page MEMBER m_page CONSTANT)
    Q_PROPERTY(int drawer MEMBER m_drawer CONSTANT)
    Q_PROPERTY(int toast MEMBER m_toast CONSTANT)
    Q_PROPERTY(int sheet MEMBER m_sheet CONSTANT)
    Q_PROPERTY(int hint MEMBER m_hint CONSTANT)
    Q_PROPERTY(int cardMenu MEMBER m_cardMenu CONSTANT)
    Q_PROPERTY(int settingsMenu MEMBER m_settingsMenu CONSTANT)
    /// The editor's hover card, then its menus, then callout menu and tooltips.
    Q_PROPERTY(int editorCard MEMBER m_editorCard CONSTANT)
    Q_PROPERTY(int editorMenu MEMBER m_editorMenu CONSTANT)
    Q_PROPERTY(int editorPopover MEMBER m_editorPopover CONSTANT)

public:
    using QObject::QObject;

private:
    int m_page = 0;
    int m_drawer = 20;
    int m_toast = 30;
    int m_sheet = 40;
    int m_hint = 50;
    int m_cardMenu = 60;
    int m_settingsMenu = 70;
    int m_editorCard = 900;
    int m_editorMenu = 1000;
    int m_editorPopover = 1100;
};

}  // namespace kiv
