// Rich text, standing (wrapped to the item's width) or running from right
// to left at 220 pixels a second.
import QtQuick 2.0

PlaylistItem {
    id: textItem

    property string text
    property bool runningText: false
    property int horizontalAlignmentText: Text.AlignLeft
    property int verticalAlignmentText: Text.AlignBottom
    property int textSize: 0
    property string fontFamilyText
    property color textColor: "white"
    property int textWidth: 0

    clip: true

    Text {
        id: writtenText

        height: textItem.height
        width: textItem.textWidth
        text: textItem.text
        textFormat: Text.RichText
        horizontalAlignment: textItem.horizontalAlignmentText
        verticalAlignment: textItem.verticalAlignmentText
        color: textItem.textColor
        font.family: textItem.fontFamilyText
        // A pixel size of 0 or less is not a font size: the default stays.
        font.pixelSize: textItem.textSize > 0 ? textItem.textSize : 12

        states: State {
            name: "Moved"
            PropertyChanges {
                target: writtenText
                x: -writtenText.paintedWidth
            }
        }
        transitions: Transition {
            to: "Moved"
            NumberAnimation {
                property: "x"
                duration: 1000 * (textItem.width + writtenText.paintedWidth) / 220
                loops: Animation.Infinite
            }
        }
    }

    function startPlay() {
        repeatCounter = 0
        if (begin > 0)
            beginTimer.restart()
        else
            runOnce()
    }

    function runOnce() {
        if (duration !== 0) {
            setVisible()
            if (runningText) {
                writtenText.wrapMode = Text.NoWrap
                writtenText.x = textItem.width
                writtenText.state = "Moved"
            } else {
                writtenText.wrapMode = Text.WordWrap
                textWidth = textItem.width
            }
            if (duration > 0)
                durationTimer.restart()
        } else {
            finishedOnce()
        }
    }

    // A simple item makes one pass whatever its repeat count.
    function finishedOnce() {
        stopPlay()
        notifyParent()
    }

    function stopPlay() {
        if (runningText)
            writtenText.state = ""
        if (repeatCount > 0)
            repeatCounter = 0
        if (begin > 0)
            beginTimer.stop()
        if (duration > 0)
            durationTimer.stop()
        setInvisible()
    }
}
