// The filter's panel: Completion and the centre as percentages, each with
// keyframes, and Reverse Transition as a checkbox.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    id: root

    property string completion: '0'
    property string centerX: '1'
    property string centerY: '2'
    property string reverse: '3'
    property var sliders: [completionSlider, centerXSlider, centerYSlider]
    property var buttons: [completionKeyframes, centerXKeyframes, centerYKeyframes]

    function setControls() {
        var position = getPosition();
        blockUpdate = true;
        for (var i = 0; i < keyframableParameters.length; i++) {
            var parameter = keyframableParameters[i];
            sliders[i].value = filter.getDouble(parameter, position) * 100;
            buttons[i].checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(parameter) > 0;
        }
        reverseCheck.checked = filter.get(reverse) === '1';
        blockUpdate = false;
        for (var j = 0; j < sliders.length; j++)
            sliders[j].enabled = isSimpleKeyframesActive();
    }

    function updateSimpleKeyframes() {
        setControls();
        for (var i = 0; i < keyframableParameters.length; i++)
            updateFilter(keyframableParameters[i], sliders[i].value / 100, buttons[i], null);
    }

    function changed(index) {
        updateFilter(keyframableParameters[index], sliders[index].value / 100, buttons[index], getPosition());
    }

    function toggled(index, checked) {
        for (var j = 0; j < sliders.length; j++)
            sliders[j].enabled = true;
        toggleKeyframes(checked, keyframableParameters[index], sliders[index].value / 100);
    }

    keyframableParameters: [completion, centerX, centerY]
    startValues: [0, 0.5, 0.5]
    middleValues: [0.5, 0.5, 0.5]
    endValues: [1, 0.5, 0.5]
    width: 350
    height: 150
    Component.onCompleted: {
        if (filter.isNew) {
            filter.set(completion, 0);
            filter.set(centerX, 0.5);
            filter.set(centerY, 0.5);
            filter.set(reverse, 0);
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 4

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: [completion, centerX, centerY, reverse]
            Layout.columnSpan: 3
            onBeforePresetLoaded: resetSimpleKeyframes()
            onPresetSelected: {
                setControls();
                initializeSimpleKeyframes();
            }
        }

        Label {
            text: qsTr('Completion')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: completionSlider

            minimumValue: 0
            maximumValue: 100
            decimals: 1
            suffix: ' %'
            onValueChanged: changed(0)
        }

        Shotcut.UndoButton {
            onClicked: completionSlider.value = 0
        }

        Shotcut.KeyframesButton {
            id: completionKeyframes

            onToggled: toggled(0, checked)
        }

        Label {
            text: qsTr('Center X')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: centerXSlider

            minimumValue: 0
            maximumValue: 100
            decimals: 1
            suffix: ' %'
            onValueChanged: changed(1)
        }

        Shotcut.UndoButton {
            onClicked: centerXSlider.value = 50
        }

        Shotcut.KeyframesButton {
            id: centerXKeyframes

            onToggled: toggled(1, checked)
        }

        Label {
            text: qsTr('Center Y')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: centerYSlider

            minimumValue: 0
            maximumValue: 100
            decimals: 1
            suffix: ' %'
            onValueChanged: changed(2)
        }

        Shotcut.UndoButton {
            onClicked: centerYSlider.value = 50
        }

        Shotcut.KeyframesButton {
            id: centerYKeyframes

            onToggled: toggled(2, checked)
        }

        Label {
        }

        CheckBox {
            id: reverseCheck

            text: qsTr('Reverse Transition')
            Layout.columnSpan: 3
            onToggled: filter.set(reverse, checked ? 1 : 0)
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged(name) {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
