// The base of every preview item: its timing, its relations to the parent
// element, its background and the two timers of a pass. The components
// derived from it define startPlay, runOnce, finishedOnce and stopPlay.
import QtQuick 2.0

Rectangle {
    id: playlistItem

    property int begin: 0              // ms before the first pass
    property int duration: 0           // ms of a pass; 0 skips the item, < 0 starts no timer
    property int repeatCount: 0        // further passes; < 0 endless
    property int repeatCounter: 0      // further passes made so far
    property Item endSynchRef: null    // the element whose end ends this one
    property bool parentIsSequence: false
    property bool isEndRef: false      // this element ends its parent
    property color backgroundColor: "#00000000"

    // Single shot: the begin timer starts the first pass, the duration timer
    // ends a pass.
    property Timer beginTimer: Timer {
        interval: Math.max(playlistItem.begin, 0)
        repeat: false
        onTriggered: playlistItem.runOnce()
    }
    property Timer durationTimer: Timer {
        interval: Math.max(playlistItem.duration, 0)
        repeat: false
        onTriggered: playlistItem.finishedOnce()
    }

    color: backgroundColor

    function setVisible() {
        visible = true
    }

    function setInvisible() {
        visible = false
    }

    // After the last pass: the parent's end reference ends the parent, any
    // other child of a sequence lets the next child start.
    function notifyParent() {
        if (isEndRef)
            parent.finishedOnce()
        else if (parentIsSequence)
            parent.playNext()
    }
}
