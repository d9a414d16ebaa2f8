// The files example: write, list, read back and show from brvfile:, all through brivane.file.
(function () {
    var file = brivane.file;
    var notes = file.url('persistent', '/notes');
    function status(text) { document.getElementById('status').textContent = text; }
    function failed(error) { status('Error: ' + (error && error.code !== undefined ? 'code ' + error.code : error)); }

    // A 4x4 picture with a colour per pixel, made here so the example needs no asset.
    function picture() {
        var canvas = document.createElement('canvas');
        canvas.width = canvas.height = 4;
        var context = canvas.getContext('2d');
        for (var i = 0; i < 16; i++) {
            context.fillStyle = 'hsl(' + (i * 22) + ', 80%, 60%)';
            context.fillRect(i % 4, Math.floor(i / 4), 1, 1);
        }
        var data = atob(canvas.toDataURL('image/png').split(',')[1]);
        var bytes = new Uint8Array(data.length);
        for (var j = 0; j < data.length; j++) bytes[j] = data.charCodeAt(j);
        return bytes;
    }

    function refresh() {
        return file.readEntries(notes).then(function (entries) {
            var list = document.getElementById('entries');
            list.textContent = '';
            entries.forEach(function (entry) {
                var li = document.createElement('li');
                li.textContent = entry.fullPath;
                list.appendChild(li);
            });
            return file.readAsText(notes + '/note.txt').then(function (text) {
                document.getElementById('text').textContent = text;
            }, function () { document.getElementById('text').textContent = '(none)'; });
        }).then(function () {
            // Loaded by the web view itself; the query makes it load again after a change.
            document.getElementById('picture').src = notes + '/picture.png?' + Date.now();
        });
    }

    function save() {
        return file.getDirectory(file.url('persistent', '/'), 'notes', { create: true }).then(function (dir) {
            return file.getFile(dir, 'note.txt', { create: true });
        }).then(function (entry) {
            return file.write(entry, document.getElementById('note').value);
        }).then(function () {
            return file.write(notes + '/picture.png', picture());
        }).then(function () {
            status('Saved.');
            return refresh();
        }).catch(failed);
    }

    document.addEventListener('deviceready', function () {
        status('Ready.');
        document.getElementById('save').onclick = save;
        document.getElementById('clear').onclick = function () {
            file.removeRecursively(notes).then(function () { status('Removed.'); return refresh(); },
                                               failed);
        };
        save();
    });
})();
