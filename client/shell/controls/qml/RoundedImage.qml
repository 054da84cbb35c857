import QtQuick

// An image cropped to fill its box and cut to rounded corners. The software renderer has no
// shader effects; there the corners stay square.
Image {
    id: image
    property real radius: 0
    fillMode: Image.PreserveAspectCrop
    asynchronous: true
    layer.enabled: radius > 0 && status === Image.Ready && GraphicsInfo.api !== GraphicsInfo.Software
    layer.smooth: true
    layer.effect: ShaderEffect {
        property size itemSize: Qt.size(image.width, image.height)
        property real radius: image.radius
        fragmentShader: "qrc:/qt/qml/Nivola/Controls/shaders/roundedmask.frag.qsb"
    }
}
