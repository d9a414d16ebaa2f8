// Downloads a file with progress and abort, shows it through brvfile:, uploads it back.
(function () {
    'use strict';
    var target = 'brvfile://localhost/persistent/downloads/downloaded';
    var current = null;
    function $(id) { return document.getElementById(id); }
    function log(text) {
        var li = document.createElement('li');
        li.textContent = text;
        $('log').insertBefore(li, $('log').firstChild);
    }
    function progress(event) {
        if (event.lengthComputable) {
            $('progress').value = event.loaded / event.total;
            $('status').textContent = event.loaded + ' of ' + event.total + ' bytes';
        } else {
            $('progress').removeAttribute('value');
            $('status').textContent = event.loaded + ' bytes';
        }
    }
    function failed(error) { log('failed: ' + JSON.stringify(error)); }

    document.addEventListener('deviceready', function () {
        $('download').onclick = function () {
            current = brivane.fileTransfer.download($('source').value, target);
            current.onprogress = progress;
            current.then(function (entry) {
                log('downloaded to ' + entry.fullPath);
                $('shown').src = brivane.file.entryURL(entry) + '?' + Date.now();
            }, failed);
        };
        $('abort').onclick = function () { if (current) current.abort(); };
        $('upload').onclick = function () {
            var server = $('source').value.replace(/[^/]*$/, '');
            var upload = brivane.fileTransfer.upload(target, server, { fileName: 'downloaded' });
            upload.onprogress = progress;
            upload.then(function (result) { log('uploaded, answer ' + result.responseCode); }, failed);
        };
    });
})();
