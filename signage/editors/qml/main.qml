// The preview's root scene: loads the written "Playlist.qml" named by
// playlist_dlg.playlistPath and fits it into the window with its aspect
// ratio kept, centred.
import QtQuick 2.2

Item {
    id: root

    property Item playlist: null

    anchors.fill: parent
    transform: Scale {
        id: scaling
    }

    // A local-file URL of `path` ("/" separators): every segment is
    // percent-encoded, so blanks, "#", "?" and "%" in directory names name
    // the file instead of ending the path.
    function localFileUrl(path) {
        var segments = path.split("/")
        for (var i = 0; i < segments.length; ++i)
            segments[i] = encodeURIComponent(segments[i])
        var encoded = segments.join("/")
        return (encoded.charAt(0) === "/" ? "file://" : "file:///") + encoded
    }

    function scaleRect() {
        if (!playlist || playlist.width <= 0 || playlist.height <= 0 || width <= 0 || height <= 0)
            return
        var factor = width / height > playlist.width / playlist.height ? height / playlist.height
                                                                       : width / playlist.width
        scaling.origin.x = width / 2
        scaling.origin.y = height / 2
        scaling.xScale = factor
        scaling.yScale = factor
    }

    onWidthChanged: scaleRect()
    onHeightChanged: scaleRect()

    Component.onCompleted: {
        var component = Qt.createComponent(localFileUrl(playlist_dlg.playlistPath))
        if (component.status !== Component.Ready) {
            console.error(component.errorString())
            return
        }
        playlist = component.createObject(root)
        scaleRect()
    }
}
