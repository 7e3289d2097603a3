// A web item's placeholder: the icon at a third of the item's size, centred.
import QtQuick 2.0

PlaylistItem {
    id: webItem

    property string source

    Image {
        x: webItem.width / 6
        y: webItem.height / 6
        width: webItem.width / 3
        height: webItem.height / 3
        source: webItem.source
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
        if (begin > 0)
            beginTimer.stop()
        if (duration > 0)
            durationTimer.stop()
        setInvisible()
    }
}
