// A placeholder for an item without content: the icon of its kind at half
// the item's size, centred.
import QtQuick 2.0

PlaylistItem {
    id: emptyItem

    property string source

    Image {
        x: emptyItem.width / 4
        y: emptyItem.height / 4
        width: emptyItem.width / 2
        height: emptyItem.height / 2
        source: emptyItem.source
        fillMode: Image.PreserveAspectFit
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
