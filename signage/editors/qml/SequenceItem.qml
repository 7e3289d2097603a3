// Children one after another: each child that finishes starts the next one.
// The sequence ends by its duration timer or, with an end reference, when
// that child finishes.
import QtQuick 2.0
import QtMultimedia

PlaylistItem {
    id: sequenceItem

    property list<Item> playlistItemV
    property int activeChildIndex: 0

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
            activeChildIndex = 0
            if (playlistItemV.length > 0)
                playlistItemV[0].startPlay()
            if (!endSynchRef && duration > 0)
                durationTimer.restart()
        } else {
            finishedOnce()
        }
    }

    function playNext() {
        activeChildIndex += 1
        if (activeChildIndex < playlistItemV.length)
            playlistItemV[activeChildIndex].startPlay()
    }

    // The child of the ending pass stops before the next pass starts, so
    // that a child cut short by the duration never runs into the next pass.
    function stopActiveChild() {
        if (activeChildIndex < playlistItemV.length)
            playlistItemV[activeChildIndex].stopPlay()
    }

    function finishedOnce() {
        if (repeatCount > 0) {
            if (repeatCounter < repeatCount) {
                repeatCounter += 1
                stopActiveChild()
                runOnce()
            } else {
                stopPlay()
                notifyParent()
            }
        } else if (repeatCount < 0) {
            stopPlay()
            startPlay()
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
        stopActiveChild()
        activeChildIndex = 0
    }
}
