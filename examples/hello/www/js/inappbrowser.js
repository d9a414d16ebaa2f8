// The in-app browser and the file opener, through the page library.
(function () {
    function log(text) {
        var li = document.createElement('li');
        li.textContent = text;
        document.getElementById('log').appendChild(li);
    }

    function browse(options) {
        var browser = brivane.inAppBrowser.open('inappbrowser/page.html', '_blank', options);
        ['loadstart', 'loadstop', 'loaderror', 'exit'].forEach(function (type) {
            browser.on(type, function (event) {
                log(type + (event.url ? ' ' + event.url.split('/').pop() : '') +
                    (event.message ? ' ' + event.message : ''));
            });
        });
        var injected = false;
        browser.on('loadstop', function () {
            if (options.indexOf('hidden=yes') >= 0) browser.show();
            if (injected) return;
            injected = true;
            // A script and a style sheet go into the browsed page; the script's value comes back.
            browser.executeScript('document.title + " has " + document.links.length + " link(s)"')
                .then(function (result) {
                    log('executeScript: ' + JSON.stringify(result));
                    return browser.insertCSS('body { background: #fff6d5; border-left: 8px solid #3c88e6; }');
                })
                .then(function () { log('insertCSS: done (the page turned yellow)'); },
                      function (error) { log('injection failed: ' + JSON.stringify(error)); });
        });
    }

    // The bundled sample file, by its file URL next to this page.
    function sample() { return new URL('inappbrowser/sample.txt', location.href).href; }

    document.addEventListener('deviceready', function () {
        document.getElementById('open').onclick = function () {
            browse('closebuttoncaption=Close,toolbarcolor=#1e2a3a');
        };
        document.getElementById('hidden').onclick = function () { browse('hidden=yes'); };
        document.getElementById('system').onclick = function () {
            brivane.inAppBrowser.open('https://example.org/', '_system');
            log('handed https://example.org/ to the desktop');
        };
        document.getElementById('preview').onclick = function () {
            brivane.fileOpener.open(sample(), 'text/plain').then(function () {
                log('sample.txt opened');
            }, function (error) { log('file opener: ' + JSON.stringify(error)); });
        };
        document.getElementById('choose').onclick = function () {
            brivane.fileOpener.openWith(sample(), 'text/plain').then(function () {
                log('sample.txt opened with the chosen application');
            }, function (error) { log('file opener: ' + JSON.stringify(error)); });
        };
        if (location.hash === '#demo') document.getElementById('open').click();
    });
})();
