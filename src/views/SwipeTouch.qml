import QtQuick
import Kiv.Services

// The touches of one list card, handed to the list's swipe rules. It lives inside the card:
// handlers see a press before their item does, while presses on the card's own controls (the
// chip row, buttons) stay with those controls and never start a swipe. It only watches (a
// passive grab), so the card's click and the list's scroll keep working.
PointHandler {
    property NoteListController list: null
    property string noteId
    enabled: list !== null && Services.layout.touchLayout
    acceptedDevices: PointerDevice.TouchScreen
    onActiveChanged: {
        if (active)
            list.swipePress(noteId, point.scenePressPosition.x, point.scenePressPosition.y)
        else if (list)
            list.swipeRelease(point.scenePosition.x, point.scenePosition.y)
    }
    onPointChanged: if (active) list.swipeMove(point.scenePosition.x, point.scenePosition.y)
    onGrabChanged: (transition, point) => {
        if (list && (transition === PointerDevice.CancelGrabPassive
                     || transition === PointerDevice.CancelGrabExclusive))
            list.swipeCancel()
    }
}
