// Shotcut lists a filter when its folder holds a meta_*.qml naming the MLT
// service. The properties are the plug-in's parameter positions, as in
// Kdenlive's description, so both editors' projects read the same.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr("Quav Dravelin")
    keywords: qsTr('radial wipe transition hole ring warp') + ' dravelin'
    mlt_service: "frei0r.dravelin"
    qml: "ui.qml"

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['0', '1', '2']
        parameters: [
            Parameter {
                name: qsTr('Completion')
                property: '0'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Center X')
                property: '1'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Center Y')
                property: '2'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
