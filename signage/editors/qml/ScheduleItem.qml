// One active child, chosen when the document was written. Without an end
// reference the schedule shows nothing for its duration.
import QtQuick 2.0

PlaylistItem {
    id: scheduleItem

    property Item activeItem: null

    function startPlay() {
        if (repeatCount > 0)
            repeatCounter = 0
        if (begin > 0)
            beginTimer.restart()
        else
            runOnce()
    }

    function runOnce() {
        if (duration !== 0) {
            if (endSynchRef) {
                setVisible()
                if (activeItem)
                    activeItem.startPlay()
            } else {
                setInvisible()
                if (duration > 0)
                    durationTimer.restart()
            }
        } else {
            finishedOnce()
        }
    }

    function finishedOnce() {
        if (repeatCount > 0) {
            if (repeatCounter < repeatCount) {
                repeatCounter += 1
                runOnce()
            } else {
                stopPlay()
                notifyParent()
            }
        } else if (repeatCount < 0) {
            if (begin > 0)
                beginTimer.stop()
            if (!endSynchRef)
                durationTimer.stop()
            else if (activeItem)
                activeItem.stopPlay()
            runOnce()
        } else {
            stopPlay()
            notifyParent()
        }
    }

    function stopPlay() {
        visible = false
        repeatCounter = 0
        if (begin > 0)
            beginTimer.stop()
        if (!endSynchRef)
            durationTimer.stop()
        else if (activeItem)
            activeItem.stopPlay()
    }
}
