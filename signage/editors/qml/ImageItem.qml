// A picture filling the item.
import QtQuick 2.0

PlaylistItem {
    id: imageItem

    property string source
    property int fillMode: Image.PreserveAspectFit

    Image {
        anchors.fill: parent
        source: imageItem.source
        fillMode: imageItem.fillMode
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
        if (repeatCount > 0)
            repeatCounter = 0
        if (begin > 0)
            beginTimer.stop()
        if (duration > 0)
            durationTimer.stop()
        setInvisible()
    }
}
