import QtQuick
import Kiv.Stats

// "Контекст настроения": the activities named with the moods, now ("Сейчас") and planned ("План").
StatsCard {
    id: root

    required property StatsController controller
    property bool narrow: false
    icon: "grid"
    title: "Контекст настроения"
    meta: controller.moodContextMeta
    emptyText: controller.hasActivities ? "" : "Активности появятся после отметок настроения."
    emptyHeight: 80

    Grid {
        width: parent.width
        columns: root.narrow ? 1 : 2
        columnSpacing: 20
        rowSpacing: 16
        ActivityColumn {
            width: root.narrow ? parent.width : (parent.width - 20) / 2
            title: "Сейчас"
            rows: root.controller.currentActivities
            barColor: "#2f8f83"
        }
        ActivityColumn {
            width: root.narrow ? parent.width : (parent.width - 20) / 2
            title: "План"
            rows: root.controller.plannedActivities
            barColor: "#325b6f"
        }
    }
}
