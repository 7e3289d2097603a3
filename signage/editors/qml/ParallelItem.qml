// Children at the same time. The group ends by its duration timer or, with
// an end reference, when that child finishes.
import QtQuick 2.0
import QtMultimedia

PlaylistItem {
    id: parallelItem

    property list<Item> playlistItemV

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
            setVisible()
            for (var i = 0; i < playlistItemV.length; ++i)
                playlistItemV[i].startPlay()
            if (!endSynchRef && duration > 0)
                durationTimer.restart()
        } else {
            finishedOnce()
        }
    }

    function stopChildren() {
        for (var i = 0; i < playlistItemV.length; ++i)
            playlistItemV[i].stopPlay()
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
            stopChildren()
            runOnce()
        } else {
            stopPlay()
            notifyParent()
        }
    }

    function stopPlay() {
        setInvisible()
        repeatCounter = 0
        if (begin > 0)
            beginTimer.stop()
        if (!endSynchRef)
            durationTimer.stop()
        stopChildren()
    }
}
