// A video filling the item. Qt 6's media player reports its position without
// an interval to set, so the item keeps its own notifyInterval as the
// threshold that recognises the end: 1000 ms far from the end, 50 ms within
// twice that of it. With an end reference the video ends with its media,
// else by its duration timer.
import QtQuick 2.0
import QtMultimedia

PlaylistItem {
    id: videoItem

    property string source
    property int fillMode: VideoOutput.PreserveAspectFit
    property int notifyInterval: 1000

    MediaPlayer {
        id: player

        source: videoItem.source
        videoOutput: videoElement

        onDurationChanged: videoItem.chooseNotifyInterval()
        onPositionChanged: videoItem.positionReached(player.position)
        onPlaybackStateChanged: {
            if (playbackState === MediaPlayer.StoppedState && videoItem.visible)
                videoItem.finishedOnce()
        }
    }

    VideoOutput {
        id: videoElement

        anchors.fill: parent
        fillMode: videoItem.fillMode
    }

    Component.onCompleted: chooseNotifyInterval()

    // A short video is watched closely from its start, a long one from two
    // seconds before its end.
    function chooseNotifyInterval() {
        notifyInterval = player.duration > 2000 ? 1000 : 50
    }

    function positionReached(position) {
        if (player.duration <= 0 || !visible)
            return
        if (notifyInterval === 1000 && position > player.duration - 2 * notifyInterval)
            notifyInterval = 50
        if (notifyInterval === 50 && position > player.duration - 2 * notifyInterval) {
            if (endSynchRef)
                finishedOnce()
            else
                player.pause()
        }
    }

    function rewind() {
        player.pause()
        player.position = 0
    }

    function startPlay() {
        if (repeatCount > 0)
            repeatCounter = 0
        if (endSynchRef)
            notifyInterval = 1000
        if (begin > 0)
            beginTimer.restart()
        else
            runOnce()
    }

    function runOnce() {
        if (duration !== 0) {
            player.play()
            setVisible()
            if (!endSynchRef && duration > 0)
                durationTimer.restart()
        } else {
            finishedOnce()
        }
    }

    function finishedOnce() {
        rewind()
        if (repeatCount > 0) {
            if (repeatCounter < repeatCount) {
                repeatCounter += 1
                runOnce()
            } else {
                stopPlay()
                notifyParent()
            }
        } else if (repeatCount < 0) {
            startPlay()
        } else {
            stopPlay()
            notifyParent()
        }
    }

    function stopPlay() {
        repeatCounter = 0
        if (begin > 0)
            beginTimer.stop()
        durationTimer.stop()
        setInvisible()
        rewind()
    }
}
