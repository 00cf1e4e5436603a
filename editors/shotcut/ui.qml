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
    // The filter's own values, which a new filter starts from and the undo
    // buttons go back to.
    property var defaults: [0, 0.5, 0.5]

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
        enableControls(isSimpleKeyframesActive());
    }

    function updateSimpleKeyframes() {
        setControls();
        for (var i = 0; i < keyframableParameters.length; i++)
            updateFilter(keyframableParameters[i], sliders[i].value / 100, buttons[i], null);
    }

    function changed(index) {
        updateFilter(keyframableParameters[index], sliders[index].value / 100, buttons[index], getPosition());
    }

    // Each KeyframesButton's handler: its own signal is called toggled, so
    // this must have another name.
    function keyframesToggled(index, checked) {
        enableControls(true);
        toggleKeyframes(checked, keyframableParameters[index], sliders[index].value / 100);
    }

    function enableControls(enabled) {
        for (var i = 0; i < sliders.length; i++)
            sliders[i].enabled = enabled;
    }

    keyframableParameters: [completion, centerX, centerY]
    // Simple keyframes run the transition from the filter's value: animate-in
    // closes the hole from 100 %, animate-out opens it to 100 %.
    startValues: [1, defaults[1], defaults[2]]
    middleValues: defaults.slice()
    endValues: [1, defaults[1], defaults[2]]
    width: 350
    height: 150
    Component.onCompleted: {
        if (filter.isNew) {
            for (var i = 0; i < keyframableParameters.length; i++)
                filter.set(keyframableParameters[i], defaults[i]);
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
            stepSize: 0.1
            decimals: 1
            suffix: ' %'
            onValueChanged: changed(0)
        }

        Shotcut.UndoButton {
            onClicked: completionSlider.value = defaults[0] * 100
        }

        Shotcut.KeyframesButton {
            id: completionKeyframes

            onToggled: keyframesToggled(0, checked)
        }

        Label {
            text: qsTr('Center X')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: centerXSlider

            minimumValue: 0
            maximumValue: 100
            stepSize: 0.1
            decimals: 1
            suffix: ' %'
            onValueChanged: changed(1)
        }

        Shotcut.UndoButton {
            onClicked: centerXSlider.value = defaults[1] * 100
        }

        Shotcut.KeyframesButton {
            id: centerXKeyframes

            onToggled: keyframesToggled(1, checked)
        }

        Label {
            text: qsTr('Center Y')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: centerYSlider

            minimumValue: 0
            maximumValue: 100
            stepSize: 0.1
            decimals: 1
            suffix: ' %'
            onValueChanged: changed(2)
        }

        Shotcut.UndoButton {
            onClicked: centerYSlider.value = defaults[2] * 100
        }

        Shotcut.KeyframesButton {
            id: centerYKeyframes

            onToggled: keyframesToggled(2, checked)
        }

        Label {
        }

        CheckBox {
            id: reverseCheck

            text: qsTr('Reverse Transition')
            onToggled: filter.set(reverse, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                reverseCheck.checked = false;
                filter.set(reverse, 0);
            }
        }

        Item {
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
