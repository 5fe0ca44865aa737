import QtQuick
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Stats

// The statistics dashboard: header with the period switch and the summary strip, then the
// pulse and day cards, the charts, the mood spectrum and context, the calendar, the best days
// and the weekday rhythm; skeletons while the report loads and an error card with "Повторить"
// when it fails.
//
// Embedding: give it the one required property and a width; it grows to its implicitHeight, so
// put it in a vertically scrolling view (it does not scroll by itself):
//
//     StatisticsDashboard {
//         width: parent.width
//         controller: statsController   // a StatsController made in C++:
//     }                                 //   new kiv::stats::StatsController(cache, statsClient)
//
// where `cache` is the window's kiv::service::QueryClient and `statsClient` a
// kiv::stats::StatsClient over the session's authorised transport. The report query starts as
// soon as the controller exists; calling `controller.shown()` when the view is shown again
// refetches a report older than 60 s. The dashboard reads no other context.
Item {
    id: root
    objectName: "statisticsDashboard"

    required property StatsController controller
    readonly property bool wide: width >= 1024
    readonly property bool narrow: width < 768
    readonly property int status: controller.status

    implicitWidth: 1100
    implicitHeight: page.height

    Component.onCompleted: controller.shown()

    Column {
        id: page
        width: root.width
        spacing: 20

        // Header card.
        SoftCard {
            id: header
            width: parent.width
            height: headerColumn.height + 48

            Column {
                id: headerColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 20

                Grid {
                    width: parent.width
                    columns: root.wide ? 2 : 1
                    columnSpacing: 24
                    rowSpacing: 16
                    Column {
                        width: root.wide ? parent.width - periodSwitch.width - 24 : parent.width
                        spacing: 6
                        Text {
                            text: "Статистика"
                            font.family: Theme.fontSans
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            font.capitalization: Font.AllUppercase
                            font.letterSpacing: 1.2
                            color: Theme.accent
                        }
                        Text {
                            width: parent.width
                            text: "Ритм, объём и настроение"
                            wrapMode: Text.Wrap
                            font.family: Theme.fontDisplay
                            font.pixelSize: root.narrow ? 24 : 30
                            font.weight: Font.Bold
                            color: Theme.inkStrong
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            width: parent.width
                            text: "Отдельные графики слов и заметок, календарь активности и мягкая аналитика настроения в одном обзорном экране."
                            wrapMode: Text.Wrap
                            font.family: Theme.fontSans
                            font.pixelSize: 14
                            color: Theme.ink
                        }
                    }
                    PeriodSwitch {
                        id: periodSwitch
                        controller: root.controller
                    }
                }

                Loader {
                    width: parent.width
                    active: root.status !== StatsController.Failed
                    sourceComponent: root.status === StatsController.Ready ? summaryStrip : summarySkeleton
                }
            }
        }

        Loader {
            id: body
            objectName: "dashboardBody"
            width: parent.width
            sourceComponent: root.status === StatsController.Failed ? errorCard
                           : root.status === StatsController.Loading ? bodySkeleton
                           : root.controller.oneDayLayout ? oneDayBody : periodBody
        }
    }

    // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
    // list's header or footer, so the components marked below use this file's ids unbound,
    // which qmllint 6.4 reports as unqualified.
    // qmllint disable unqualified
    Component {
        id: summaryStrip
        SummaryStrip {
            objectName: "summaryStrip"
            controller: root.controller
            narrow: root.narrow
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: summarySkeleton
        Column {
            spacing: 12
            Skeleton { width: 220; height: 26; radius: 13 }
            GridLayout {
                width: parent.width
                height: implicitHeight
                columns: root.narrow ? 2 : 4
                columnSpacing: 12
                rowSpacing: 12
                Repeater {
                    model: 4
                    Skeleton {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 104
                        radius: 16
                    }
                }
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: errorCard
        ErrorCard {
            objectName: "errorCard"
            controller: root.controller
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: bodySkeleton
        BodySkeleton {
            objectName: "bodySkeleton"
            oneDay: root.controller.periodId === "1"
            narrow: root.narrow
        }
    }
    // qmllint enable unqualified

    component CardRow: GridLayout {
        property bool narrow: false
        width: parent.width
        height: implicitHeight
        columns: narrow ? 1 : 2
        columnSpacing: 20
        rowSpacing: 20
    }

    component WordsChart: StatsCard {
        id: card
        required property StatsController controller
        icon: "lines"
        title: "Слова"
        meta: card.controller.wordsChart.meta
        emptyText: card.controller.wordsChart.empty ? card.controller.wordsChart.emptyText : ""
        emptyHeight: 330
        ChartView {
            objectName: "wordsChart"
            width: parent.width
            height: 330
            controller: card.controller
            chart: "words"
            title: "Слова"
            series: card.controller.wordsChart
            stroke: "#a76f2a"
            strokeWidth: 2.4
            fillFrom: 0.30
            fillTo: 0.03
            averageColor: "#d6a94f"
            averageOpacity: 0.8
            selectedIndex: card.controller.selectedIndex
        }
    }

    component NotesChart: StatsCard {
        id: card
        required property StatsController controller
        icon: "document"
        title: "Заметки"
        meta: card.controller.notesChart.meta
        emptyText: card.controller.notesChart.empty ? card.controller.notesChart.emptyText : ""
        emptyHeight: 330
        ChartView {
            objectName: "notesChart"
            width: parent.width
            height: 330
            controller: card.controller
            chart: "notes"
            title: "Заметки"
            series: card.controller.notesChart
            area: false
            stroke: "#325b6f"
            strokeWidth: 2.8
            dots: card.controller.notesChart.dots
            integerTicks: true
            averageColor: "#8db5c4"
            averageOpacity: 0.9
            selectedIndex: card.controller.selectedIndex
        }
    }

    component MoodChart: StatsCard {
        id: card
        required property StatsController controller
        icon: "sun"
        title: "Настроение"
        meta: card.controller.moodChart.meta
        emptyText: card.controller.moodChart.empty ? card.controller.moodChart.emptyText : ""
        emptyHeight: 320
        ChartView {
            objectName: "moodChart"
            width: parent.width
            height: 320
            controller: card.controller
            chart: "mood"
            title: "Настроение"
            series: card.controller.moodChart
            stroke: "#2f8f83"
            strokeWidth: 2.8
            fillFrom: 0.34
            fillTo: 0.04
            fixedMax: 100
            compactTicks: false
            averageColor: card.controller.moodChart.averageColor
            averageOpacity: 0.82
            bands: [
                { from: 0, to: 40, color: Theme.alpha("#b65a6b", 0.06) },
                { from: 40, to: 60, color: Theme.alpha("#d6a94f", 0.07) },
                { from: 60, to: 100, color: Theme.alpha("#2f8f83", 0.06) }
            ]
            selectedIndex: card.controller.moodSelectedIndex
        }
    }

    // qmllint disable unqualified
    Component {
        id: periodBody
        Column {
            objectName: "periodBody"
            spacing: 20
            CardRow {
                narrow: root.narrow
                PulseCard { controller: root.controller; Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredHeight: implicitHeight }
                DayCard { objectName: "dayCard"; controller: root.controller; Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredHeight: implicitHeight }
            }
            CardRow {
                narrow: root.narrow
                WordsChart { controller: root.controller; Layout.fillWidth: true; Layout.preferredHeight: implicitHeight }
                NotesChart { controller: root.controller; Layout.fillWidth: true; Layout.preferredHeight: implicitHeight }
            }
            CardRow {
                narrow: root.narrow
                MoodChart { controller: root.controller; Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredHeight: implicitHeight }
                MoodSpectrum { objectName: "moodSpectrum"; controller: root.controller; Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredHeight: implicitHeight }
            }
            MoodContext { width: parent.width; height: implicitHeight; controller: root.controller; narrow: root.narrow }
            CardRow {
                narrow: root.narrow
                CalendarHeatmap { objectName: "calendar"; controller: root.controller; Layout.fillWidth: true; Layout.preferredWidth: 1; Layout.fillHeight: true; Layout.preferredHeight: implicitHeight; Layout.alignment: Qt.AlignTop }
                Column {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 20
                    BestDays { objectName: "bestDays"; width: parent.width; height: implicitHeight; controller: root.controller }
                    WeekdayRhythm { width: parent.width; height: implicitHeight; controller: root.controller }
                }
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: oneDayBody
        Column {
            objectName: "oneDayBody"
            spacing: 20
            CardRow {
                narrow: root.narrow
                PulseCard { controller: root.controller; Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredHeight: implicitHeight }
                DayCard { objectName: "dayCard"; controller: root.controller; Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredHeight: implicitHeight }
            }
            StatsCard {
                width: parent.width
                height: implicitHeight
                icon: "clock"
                title: "По часам"
                meta: root.controller.hourlyChart.meta
                control: Row {
                    spacing: 4
                    Repeater {
                        model: root.controller.hourlyModes
                        delegate: StatsButton {
                            id: modeButton
                            required property string modeId
                            required property string label
                            readonly property bool chosen: root.controller.hourlyMode === modeId
                            objectName: "mode-" + modeId
                            name: label
                            width: modeText.implicitWidth + 24
                            height: 30
                            Accessible.checkable: true
                            Accessible.checked: chosen
                            onClicked: root.controller.hourlyMode = modeId
                            Rectangle {
                                anchors.fill: parent
                                radius: 15
                                color: modeButton.chosen ? "#325b6f" : Theme.alpha(Theme.surface2, 0.9)
                            }
                            Text {
                                id: modeText
                                anchors.centerIn: parent
                                text: modeButton.label
                                font.family: Theme.fontSans
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: modeButton.chosen ? "#ffffff" : Theme.ink
                            }
                        }
                    }
                }
                ChartView {
                    objectName: "hourlyChart"
                    width: parent.width
                    height: 350
                    controller: root.controller
                    chart: "hourly"
                    title: "По часам"
                    series: root.controller.hourlyChart
                    area: root.controller.hourlyMode === "words"
                    stroke: root.controller.hourlyMode === "words" ? "#a76f2a" : "#325b6f"
                    strokeWidth: root.controller.hourlyMode === "words" ? 2.4 : 2.5
                    fillFrom: 0.28
                    fillTo: 0.03
                    dots: true
                    integerTicks: root.controller.hourlyMode === "notes"
                    compactTicks: root.controller.hourlyMode === "words"
                    labelEvery: 3
                    topMargin: 14
                    selectable: false
                }
            }
            CardRow {
                narrow: root.narrow
                MoodChart { controller: root.controller; Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredHeight: implicitHeight }
                MoodSpectrum { objectName: "moodSpectrum"; controller: root.controller; Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredHeight: implicitHeight }
            }
            MoodContext { width: parent.width; height: implicitHeight; controller: root.controller; narrow: root.narrow }
        }
    }
    // qmllint enable unqualified
}
