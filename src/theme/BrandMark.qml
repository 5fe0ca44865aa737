import QtQuick

// The product's square mark. Decorative unless `decorative` is false; then it is named `title`.
Image {
    id: root

    property bool decorative: true
    property string title: "Kiv"

    width: 64
    height: 64
    source: "qrc:/kiv/site/brand/kiv-mark.svg"
    sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
    sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
    Accessible.role: Accessible.Graphic
    Accessible.name: decorative ? "" : title
    Accessible.ignored: decorative
}
