import QtQuick

Item {
    required property StatsController controller
}
