// The page side of the Brivane bridge. Commands wait in a queue here; the page signals the shell
// with a load of a "qix:" URL, and the shell pulls them with nativeFetchMessages(). Results come
// back through nativeCallback(), which also hands over commands queued meanwhile.
// On the pipelined engine (BRVWKWebViewEngine) the shell gives the page a post function instead:
// the queue goes out as one message at the end of the current task, and results never wait.
(function (global) {
    'use strict';
    if (global.brivane) return;

    var modules = {};
    var queue = [];
    var queueParts = [];  // byte arrays that go beside the queue's message (pipelined)
    var callbacks = {};
    var nextCallbackId = Math.floor(Math.random() * 1000000000);
    var inNativeCall = 0;  // > 0 while the shell is calling into the page
    var signalFrame = null;

    function toBase64(buffer) {
        var bytes = new Uint8Array(buffer), binary = '';
        for (var i = 0; i < bytes.length; i += 0x8000) {
            binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return btoa(binary);
    }

    function fromBase64(text) {
        var binary = atob(text), bytes = new Uint8Array(binary.length);
        for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
        return bytes.buffer;
    }

    // Pipelined, with the shell's bytes function: byte arrays go beside the message as they are,
    // and the text names each by its place among them.
    function bytes() {
        var take = global.brivaneNativeBytes;
        return pipe() && typeof take === 'function' ? take : null;
    }

    function encodeArgument(arg) {
        if (bytes() && (arg instanceof ArrayBuffer || ArrayBuffer.isView(arg))) {
            // A copy: the page may refill its buffer before the message goes at the end of the task.
            queueParts.push(arg instanceof ArrayBuffer ? arg.slice(0)
                : arg.buffer.slice(arg.byteOffset, arg.byteOffset + arg.byteLength));
            return { BRVType: 'ArrayBuffer', part: queueParts.length - 1 };
        }
        if (arg instanceof ArrayBuffer) return { BRVType: 'ArrayBuffer', data: toBase64(arg) };
        if (ArrayBuffer.isView(arg)) {
            return { BRVType: 'ArrayBuffer',
                     data: toBase64(arg.buffer.slice(arg.byteOffset, arg.byteOffset + arg.byteLength)) };
        }
        return arg;
    }

    function decodePayload(payload) {
        if (payload && payload.BRVType === 'ArrayBuffer') {
            return 'part' in payload ? global.brivaneNativeBytes(payload.part) : fromBase64(payload.data);
        }
        if (payload && payload.BRVType === 'MultiPart') return payload.messages.map(decodePayload);
        return payload;
    }

    function signal() {
        if (!signalFrame) {
            // The source is set before the frame joins the page, so it never loads about:blank.
            signalFrame = document.createElement('iframe');
            signalFrame.style.display = 'none';
            signalFrame.src = 'qix://ready';
            (document.body || document.documentElement).appendChild(signalFrame);
            return;
        }
        signalFrame.src = 'qix://ready';
    }

    // The pipelined engine's post function, present from the start of the page when it runs it.
    function pipe() {
        var post = global.brivaneNativePost;
        return typeof post === 'function' ? post : null;
    }

    // Tells the shell once, ahead of this page's first message, that results may carry byte
    // arrays beside them (a page without this library gets base64 markers instead).
    var saidReadsParts = false;
    function postQueue() {
        if (!queue.length) return;
        if (!saidReadsParts && bytes()) {
            saidReadsParts = true;
            pipe()('brivane:reads-byte-parts', []);
        }
        var json = JSON.stringify(queue), parts = queueParts;
        queue = [];
        queueParts = [];
        pipe()(json, parts);
    }

    function exec(success, fail, service, action, args) {
        var callbackId = service + nextCallbackId++;
        if (success || fail) callbacks[callbackId] = { success: success, fail: fail };
        queue.push([callbackId, service, action, (args || []).map(encodeArgument)]);
        if (queue.length !== 1) return;
        // Pipelined: everything queued in this task (a loop of calls, or the calls of a batch of
        // callbacks) goes out as one message, in order.
        if (pipe()) Promise.resolve().then(postQueue);
        // Inside a native call the shell collects the queue when the call returns.
        else if (!inNativeCall) signal();
    }

    function nativeFetchMessages() {
        if (!queue.length) return '';
        var json = JSON.stringify(queue);
        queue = [];
        queueParts = [];
        return json;
    }

    // What a native call hands back: the waiting commands, unless they go out by message.
    function afterNativeCall() {
        return pipe() ? '' : nativeFetchMessages();
    }

    function nativeEvalAndFetch(fn) {
        inNativeCall++;
        try { fn(); } finally { inNativeCall--; }
        return afterNativeCall();
    }

    function nativeCallback(callbackId, status, payload, keepCallback, debug) {
        inNativeCall++;
        try {
            var callback = callbacks[callbackId];
            if (callback) {
                var value = decodePayload(payload);
                if (status === 1) {
                    if (callback.success) callback.success(value);
                } else if (status !== 0) {
                    if (callback.fail) callback.fail(value);
                }
                if (!keepCallback) delete callbacks[callbackId];
            }
        } catch (e) {
            console.log('Error in callback ' + callbackId + ': ' + e);
        } finally {
            inNativeCall--;
        }
        return afterNativeCall();
    }

    function fireDocumentEvent(name, data, synchronous) {
        var event = document.createEvent('Events');
        event.initEvent(name, false, false);
        if (data) for (var key in data) event[key] = data[key];
        if (synchronous) document.dispatchEvent(event);
        else setTimeout(function () { document.dispatchEvent(event); }, 0);
    }

    modules['brivane/exec'] = {
        exec: exec,
        nativeFetchMessages: nativeFetchMessages,
        nativeEvalAndFetch: nativeEvalAndFetch,
        nativeCallback: nativeCallback
    };

    global.brivane = {
        require: function (name) {
            if (!modules[name]) throw new Error('module ' + name + ' not found');
            return modules[name];
        },
        exec: exec,
        fireDocumentEvent: fireDocumentEvent
    };

    // ---- Local notifications (service "LocalNotification") ----
    // Promise wrappers and events: brivane.plugins.notification.local. The shell holds events
    // back until the page says "ready"; the library says it (after asking for the launch details)
    // once the page first listens or calls an action, after "deviceready".
    (function () {
        var SERVICE = 'LocalNotification';
        var listeners = {};
        var started = false;
        function call(action, args) {
            start();
            return new Promise(function (resolve, reject) {
                exec(resolve, reject, SERVICE, action, args || []);
            });
        }
        function list(ids) {
            if (ids === undefined || ids === null) return [];
            return Array.isArray(ids) ? ids : [ids];
        }
        function start() {
            if (started) return;
            started = true;
            function sayReady() {
                exec(null, null, SERVICE, 'launch', []);
                exec(null, null, SERVICE, 'ready', []);
            }
            // After "deviceready" at once, ahead of the action that starts it: its events (the
            // "add" of a notification scheduled now) are then live, not held back.
            if (deviceReady) sayReady();
            else document.addEventListener('deviceready', sayReady);
        }
        var local = {
            launchDetails: null,
            core: {
                // Called by the shell: fireEvent(name, options, data) or fireEvent(name, data).
                fireEvent: function (event) {
                    var args = Array.prototype.slice.call(arguments, 1);
                    (listeners[event] || []).slice().forEach(function (entry) {
                        entry.fn.apply(entry.scope || window, args);
                    });
                }
            },
            on: function (event, fn, scope) {
                start();
                (listeners[event] = listeners[event] || []).push({ fn: fn, scope: scope });
            },
            un: function (event, fn) {
                listeners[event] = (listeners[event] || []).filter(function (e) { return e.fn !== fn; });
            },
            schedule: function (options) { return call('schedule', list(options)); },
            update: function (options) { return call('update', list(options)); },
            clear: function (ids) { return call('clear', list(ids)); },
            clearAll: function () { return call('clearAll'); },
            cancel: function (ids) { return call('cancel', list(ids)); },
            cancelAll: function () { return call('cancelAll'); },
            getType: function (id) { return call('type', [id]); },
            getIds: function () { return call('ids'); },
            getScheduledIds: function () { return call('scheduledIds'); },
            getTriggeredIds: function () { return call('triggeredIds'); },
            get: function (id) { return call('notification', [id]); },
            getAll: function (ids) { return call('notifications', list(ids)); },
            getScheduled: function () { return call('scheduledNotifications'); },
            getTriggered: function () { return call('triggeredNotifications'); },
            hasPermission: function () { return call('check'); },
            requestPermission: function () { return call('request'); },
            addActions: function (groupId, actions) {
                return call('actions', [{ actionGroupId: groupId, actions: actions }]);
            }
        };
        global.brivane.plugins = global.brivane.plugins || {};
        global.brivane.plugins.notification = global.brivane.plugins.notification || {};
        global.brivane.plugins.notification.local = local;
    })();
    // ---- end of local notifications ----

    // "deviceready" is sticky: a listener added after it fired is called at once (on a later
    // task), as the shell's own late listeners, such as the open-URL hand-over, expect.
    var deviceReady = false;
    var addEventListener = document.addEventListener;
    document.addEventListener = function (type, listener, options) {
        if (type === 'deviceready' && deviceReady) {
            setTimeout(function () { listener.call(document, { type: 'deviceready' }); }, 0);
            return;
        }
        return addEventListener.call(document, type, listener, options);
    };
    function ready() {
        deviceReady = true;
        fireDocumentEvent('deviceready', null, true);
    }
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready);
    else ready();
})(window);

// ---- File: the page's file system (service "File") ----
// Entries are plain records {isFile, isDirectory, name, fullPath, filesystemName, nativeURL};
// files and directories are named by brvfile://localhost/<file system>/<path> URLs, which an
// <img>, <video> or fetch() of the app's own pages can load directly. Failures reject with
// {code: n}, n being the file error code (1 not found ... 12 path exists).
(function (global) {
    var brivane = global.brivane;
    function call(action, args) {
        return new Promise(function (resolve, reject) {
            brivane.exec(resolve, function (error) {
                reject(typeof error === 'number' ? { code: error } : error);
            }, 'File', action, args || []);
        });
    }
    // One slash between the file system's name and the path, whether the path starts with one
    // ("/a/b.txt", an entry's fullPath) or not ("a/b.txt").
    function url(fileSystem, path) {
        var rest = (path || '').replace(/^\/+/, '');
        return 'brvfile://localhost/' + fileSystem + '/' + rest.split('/').map(encodeURIComponent).join('/');
    }
    function entryURL(entry) {
        return typeof entry === 'string' ? entry : url(entry.filesystemName, entry.fullPath);
    }
    global.brivane.file = {
        TEMPORARY: 0,
        PERSISTENT: 1,
        url: url,
        entryURL: entryURL,
        requestFileSystem: function (type, size) { return call('requestFileSystem', [type, size || 0]); },
        requestAllFileSystems: function () { return call('requestAllFileSystems'); },
        requestAllPaths: function () { return call('requestAllPaths'); },
        resolve: function (u) { return call('resolveLocalFileSystemURI', [u]); },
        getFile: function (dir, path, options) { return call('getFile', [entryURL(dir), path, options || {}]); },
        getDirectory: function (dir, path, options) {
            return call('getDirectory', [entryURL(dir), path, options || {}]);
        },
        getParent: function (entry) { return call('getParent', [entryURL(entry)]); },
        getMetadata: function (entry) { return call('getFileMetadata', [entryURL(entry)]); },
        setMetadata: function (entry, metadata) { return call('setMetadata', [entryURL(entry), metadata]); },
        remove: function (entry) { return call('remove', [entryURL(entry)]); },
        removeRecursively: function (entry) { return call('removeRecursively', [entryURL(entry)]); },
        copyTo: function (entry, dir, newName) {
            var args = [entryURL(entry), entryURL(dir)];
            if (newName !== undefined) args.push(newName);
            return call('copyTo', args);
        },
        moveTo: function (entry, dir, newName) {
            var args = [entryURL(entry), entryURL(dir)];
            if (newName !== undefined) args.push(newName);
            return call('moveTo', args);
        },
        readEntries: function (dir) { return call('readEntries', [entryURL(dir)]); },
        // start and end are byte offsets; end -1 (the default) reads to the end of the file.
        readAsText: function (entry, start, end) {
            return call('readAsText', [entryURL(entry), 'UTF-8', start || 0, end === undefined ? -1 : end]);
        },
        readAsDataURL: function (entry, start, end) {
            return call('readAsDataURL', [entryURL(entry), start || 0, end === undefined ? -1 : end]);
        },
        readAsArrayBuffer: function (entry, start, end) {
            return call('readAsArrayBuffer', [entryURL(entry), start || 0, end === undefined ? -1 : end]);
        },
        readAsBinaryString: function (entry, start, end) {
            return call('readAsBinaryString', [entryURL(entry), start || 0, end === undefined ? -1 : end]);
        },
        // data: a string (written as UTF-8), an ArrayBuffer or a typed array. The file ends
        // right after the data written at position (default 0).
        write: function (entry, data, position) { return call('write', [entryURL(entry), data, position || 0]); },
        truncate: function (entry, length) { return call('truncate', [entryURL(entry), length]); },
        freeDiskSpace: function () { return call('getFreeDiskSpace'); },
        // A blob: URL of the file, fetched over brvfile: (the whole file, in the page's memory).
        // Media elements do not need it: they play brvfile: URLs themselves.
        objectURL: function (entry) {
            return fetch(entryURL(entry)).then(function (response) {
                if (!response.ok) throw { code: 1 };
                return response.blob();
            }).then(function (blob) { return URL.createObjectURL(blob); });
        }
    };
})(window);

// ---- In-app browser (service "InAppBrowser") ----
// brivane.inAppBrowser.open(url, target, options) opens url in the app's own view ("_self"), in
// the desktop's application for it ("_system") or in a browser window of its own (any other
// target, e.g. "_blank"); it returns a browser object whose events ("loadstart", "loadstop",
// "loaderror", "exit") reach listeners added with on(type, listener).
(function (global) {
    'use strict';
    var brivane = global.brivane;
    if (!brivane || brivane.inAppBrowser) return;
    var exec = brivane.exec;

    function call(action, args) {
        return new Promise(function (resolve, reject) {
            exec(resolve, reject, 'InAppBrowser', action, args);
        });
    }

    function Browser() { this._listeners = {}; }
    Browser.prototype.on = function (type, listener) {
        (this._listeners[type] = this._listeners[type] || []).push(listener);
        return this;
    };
    Browser.prototype.off = function (type, listener) {
        var list = this._listeners[type] || [];
        var at = list.indexOf(listener);
        if (at >= 0) list.splice(at, 1);
        return this;
    };
    Browser.prototype._fire = function (event) {
        (this._listeners[event.type] || []).slice().forEach(function (listener) {
            try { listener(event); } catch (e) { console.log('InAppBrowser listener: ' + e); }
        });
    };
    Browser.prototype.show = function () { exec(null, null, 'InAppBrowser', 'show', []); };
    Browser.prototype.hide = function () { exec(null, null, 'InAppBrowser', 'hide', []); };
    Browser.prototype.close = function () { exec(null, null, 'InAppBrowser', 'close', []); };
    // Resolves with an array holding the value of the code, evaluated in the browsed page.
    Browser.prototype.executeScript = function (code) { return call('injectScriptCode', [code]); };
    // Resolves once the script at url has loaded in the browsed page.
    Browser.prototype.injectScriptFile = function (url) { return call('injectScriptFile', [url]); };
    // Resolves once the style sheet text has been added to the browsed page.
    Browser.prototype.insertCSS = function (css) { return call('injectStyleCode', [css]); };
    // Resolves once the style sheet at url has loaded in the browsed page.
    Browser.prototype.insertCSSFile = function (url) { return call('injectStyleFile', [url]); };

    brivane.inAppBrowser = {
        open: function (url, target, options) {
            var browser = new Browser();
            exec(function (event) {
                if (event && typeof event.type === 'string') browser._fire(event);
            }, function (error) {
                // A load error is an event; a refused open is a message.
                browser._fire(error && error.type ? error : { type: 'loaderror', message: String(error) });
            }, 'InAppBrowser', 'open', [url, target || '_self', options || '']);
            return browser;
        }
    };
})(window);

// ---- File opener (service "FileOpener2") ----
// brivane.fileOpener.open(fileUrlOrPath, contentType) shows one of the app's files (Documents,
// Library, tmp or the app's www/) in the desktop's default application for it, or opens an
// http(s) address; brivane.fileOpener.openWith(file, contentType) lets the user choose the
// application. Both resolve once the application has started, and reject with
// {status: "9", message: "File does not exist" | "Could not handle UTI"}.
(function (global) {
    'use strict';
    var brivane = global.brivane;
    if (!brivane || brivane.fileOpener) return;
    function open(file, contentType, preview) {
        return new Promise(function (resolve, reject) {
            brivane.exec(resolve, reject, 'FileOpener2', 'open',
                         [file, contentType || '', preview]);
        });
    }
    brivane.fileOpener = {
        open: function (file, contentType) { return open(file, contentType, true); },
        openWith: function (file, contentType) { return open(file, contentType, false); }
    };
})(window);

// ---- Network information, splash screen, background mode ----
// brivane.network (service "NetworkStatus"): getConnectionInfo() resolves with the connection
// type ("none", "wifi", "2g", "3g", "4g", "cellular", "unknown"); onchange(fn) calls fn(type) on
// every change (and returns a function that stops it); brivane.network.type is the last type.
// Document events "offline" and "online" follow the type going to and from "none".
// brivane.splashscreen (service "SplashScreen"): show() and hide(), with no answer.
// brivane.plugins.backgroundMode (service "BackgroundMode"): enable() and disable() always ask
// the shell, which answers with its state (also when it already was so); isEnabled() is the
// shell's state as last heard (it tells a page that loads); on('activate' | 'deactivate', fn);
// isActive(). The shell calls onactivate(), ondeactivate() and fireEvent(name).
(function (global) {
    'use strict';
    var brivane = global.brivane;
    if (!brivane || brivane.network) return;

    var listeners = [];
    function update(type) {
        var old = network.type;
        network.type = type;
        if (old === type) return;
        listeners.slice().forEach(function (fn) { fn(type); });
        if (type === 'none') {
            brivane.fireDocumentEvent('offline');
        } else if (old === 'none') {
            brivane.fireDocumentEvent('online');
        }
    }
    var network = {
        type: 'unknown',
        // Asks the shell each time; its latest callback also carries the changes that follow.
        getConnectionInfo: function () {
            return new Promise(function (resolve, reject) {
                brivane.exec(function (type) {
                    update(type);
                    resolve(type);
                }, reject, 'NetworkStatus', 'getConnectionInfo', []);
            });
        },
        onchange: function (fn) {
            listeners.push(fn);
            network.getConnectionInfo();
            return function () {
                listeners = listeners.filter(function (l) { return l !== fn; });
            };
        },
        isCellular: function (type) {
            return ['2g', '3g', '4g', 'cellular'].indexOf(type) >= 0;
        }
    };
    brivane.network = network;

    brivane.splashscreen = {
        show: function () { brivane.exec(null, null, 'SplashScreen', 'show', []); },
        hide: function () { brivane.exec(null, null, 'SplashScreen', 'hide', []); }
    };

    var handlers = { activate: [], deactivate: [] };
    function change(action) {
        return new Promise(function (resolve, reject) {
            brivane.exec(function (state) {
                backgroundMode._enabled = state === true;
                resolve();
            }, reject, 'BackgroundMode', action, []);
        });
    }
    var backgroundMode = {
        _isActive: false,
        _enabled: false,
        enable: function () { return change('enable'); },
        disable: function () { return change('disable'); },
        isEnabled: function () { return backgroundMode._enabled; },
        isActive: function () { return backgroundMode._isActive; },
        on: function (event, fn) {
            (handlers[event] = handlers[event] || []).push(fn);
        },
        onactivate: function () {},
        ondeactivate: function () {},
        fireEvent: function (event) {
            (handlers[event] || []).slice().forEach(function (fn) { fn(event); });
        }
    };
    brivane.plugins = brivane.plugins || {};
    brivane.plugins.backgroundMode = backgroundMode;
})(window);

// ---- File transfer (service "FileTransfer") ----
// brivane.fileTransfer.upload(source, server, options) sends one of the app's files (a brvfile:
// URL, an entry, or a data: URI) to an http(s) server; options: fileKey ("file"), fileName
// ("image.jpg"), mimeType ("image/jpeg"), params (form fields; "__cookie" sets the Cookie
// header instead of the web view's cookies), headers (a "Content-Type" header sends the file
// as the raw body), httpMethod ("POST"), chunkedMode (true), trustAllHosts (honoured only when
// config.xml allows it). It resolves with {response, headers, bytesSent, responseCode}.
// brivane.fileTransfer.download(source, target, options) fetches a URL into a file of the app
// (target: a brvfile: URL, an entry or a native path; options: headers, trustAllHosts) and
// resolves with the file's entry. Both return a transfer: a promise (then/catch) with
// onprogress ({lengthComputable, loaded, total}) and abort(); failures reject with
// {code, source, target, http_status, body, exception}: 1 file not found (or HTTP 404), 2 invalid URL,
// 3 connection error (or another HTTP error status), 4 aborted, 5 not modified (HTTP 304).
(function (global) {
    'use strict';
    var brivane = global.brivane;
    if (!brivane || brivane.fileTransfer) return;
    var next = 0;
    function target(entry) {
        return brivane.file.entryURL(entry);
    }
    function start(action, args) {
        var transfer = { id: 'brvft' + (++next) + '-' + Math.random().toString(36).slice(2), onprogress: null };
        transfer.promise = new Promise(function (resolve, reject) {
            brivane.exec(function (result) {
                if (result && result.lengthComputable !== undefined && result.loaded !== undefined &&
                    result.isFile === undefined && result.responseCode === undefined) {
                    if (typeof transfer.onprogress === 'function') transfer.onprogress(result);
                    return;
                }
                resolve(result);
            }, reject, 'FileTransfer', action, args(transfer.id));
        });
        transfer.then = function (a, b) { return transfer.promise.then(a, b); };
        transfer.catch = function (b) { return transfer.promise.catch(b); };
        transfer.abort = function () { brivane.exec(null, null, 'FileTransfer', 'abort', [transfer.id]); };
        return transfer;
    }
    brivane.fileTransfer = {
        upload: function (source, server, options) {
            var o = options || {};
            return start('upload', function (id) {
                return [target(source), server, o.fileKey || null, o.fileName || null,
                        o.mimeType === undefined ? null : o.mimeType, o.params || null, !!o.trustAllHosts,
                        o.chunkedMode === undefined ? true : !!o.chunkedMode, o.headers || null, id,
                        o.httpMethod || null];
            });
        },
        download: function (source, destination, options) {
            var o = options || {};
            return start('download', function (id) {
                return [source, target(destination), !!o.trustAllHosts, id, o.headers || null];
            });
        }
    };
})(window);
// ---- Camera (service "Camera") ----
// brivane.camera.getPicture(options) takes a picture with the camera or picks one from the photo
// library or the files, and resolves with a brvfile: URL (destinationType FILE_URI, the default),
// with Base64 JPEG/PNG text (DATA_URL) or with an assets-library: URL (NATIVE_URI). Failures
// reject with the message (for example "No Image Selected" or "No camera available").
(function (global) {
    'use strict';
    var brivane = global.brivane;
    if (!brivane || brivane.camera) return;
    function call(action, args) {
        return new Promise(function (resolve, reject) {
            brivane.exec(resolve, reject, 'Camera', action, args || []);
        });
    }
    function value(v, fallback) { return v === undefined || v === null ? fallback : v; }
    brivane.camera = {
        DestinationType: { DATA_URL: 0, FILE_URI: 1, NATIVE_URI: 2 },
        PictureSourceType: { PHOTOLIBRARY: 0, CAMERA: 1, SAVEDPHOTOALBUM: 2 },
        EncodingType: { JPEG: 0, PNG: 1 },
        MediaType: { PICTURE: 0, VIDEO: 1, ALLMEDIA: 2 },
        Direction: { BACK: 0, FRONT: 1 },
        // options: quality (0-100, 50), destinationType, sourceType (CAMERA), targetWidth and
        // targetHeight (both, to scale), encodingType, mediaType, allowEdit, correctOrientation,
        // saveToPhotoAlbum, popoverOptions, cameraDirection.
        getPicture: function (options) {
            var o = options || {};
            return call('takePicture', [
                value(o.quality, 50), value(o.destinationType, 1), value(o.sourceType, 1),
                value(o.targetWidth, -1), value(o.targetHeight, -1), value(o.encodingType, 0),
                value(o.mediaType, 0), !!o.allowEdit, !!o.correctOrientation, !!o.saveToPhotoAlbum,
                value(o.popoverOptions, null), value(o.cameraDirection, 0)
            ]);
        },
        // Removes the pictures getPicture left in the temporary folder.
        cleanup: function () { return call('cleanup'); }
    };
})(window);
// ---- end of camera ----
// ---- Badge (service "Badge") and push messages (service "FirebaseMessaging") ----
// brivane.badge: the number on the application's icon (shown by docks that follow the
// desktop's launcher-entry signal) and one configuration object of the page's own, kept across
// launches. brivane.push: the registration token, topics, and callbacks for push messages sent
// with `brivane push BUNDLE-ID JSON`.
(function (global) {
    'use strict';
    var brivane = global.brivane;
    if (!brivane || brivane.badge) return;
    function call(service, action, args) {
        return new Promise(function (resolve, reject) {
            brivane.exec(resolve, reject, service, action, args || []);
        });
    }
    brivane.badge = {
        // Resolve with the number now shown (set drops a fraction; a non-number rejects).
        set: function (number) { return call('Badge', 'set', [number]); },
        get: function () { return call('Badge', 'get'); },
        clear: function () { return call('Badge', 'clear'); },
        increase: function (by) {
            return this.get().then(function (n) { return call('Badge', 'set', [n + (by || 1)]); });
        },
        decrease: function (by) {
            return this.get().then(function (n) { return call('Badge', 'set', [Math.max(0, n - (by || 1))]); });
        },
        // Whether badges may be shown; ask the user for it.
        hasPermission: function () { return call('Badge', 'check'); },
        requestPermission: function () { return call('Badge', 'request'); },
        // The page's own configuration object (any JSON value; null when none was saved).
        configure: function (config) {
            brivane.exec(null, null, 'Badge', 'save', [config]);
            return Promise.resolve();
        },
        loadConfig: function () {
            return call('Badge', 'load').then(function (c) { return c === undefined ? null : c; });
        }
    };
    var SERVICE = 'FirebaseMessaging';
    brivane.push = {
        // Resolves with the device token (an ArrayBuffer) once messages can reach the app;
        // rejects with the reason they cannot.
        requestPermission: function () { return call(SERVICE, 'requestPermission'); },
        // Resolves with the registration token, or null before there is one.
        getToken: function () {
            return call(SERVICE, 'getToken').then(function (t) { return t === undefined ? null : t; });
        },
        subscribe: function (topic) { return call(SERVICE, 'subscribe', [topic]); },
        unsubscribe: function (topic) { return call(SERVICE, 'unsubscribe', [topic]); },
        setBadge: function (number) { return call(SERVICE, 'setBadge', [number]); },
        getBadge: function () { return call(SERVICE, 'getBadge'); },
        // listener(message) for every message while the app is in front (one callback: a
        // later call replaces it).
        onMessage: function (listener, error) { brivane.exec(listener, error, SERVICE, 'onMessage', []); },
        // listener(message) for messages that arrived in the background or were opened, and
        // the one the app was started with.
        onBackgroundMessage: function (listener, error) {
            brivane.exec(listener, error, SERVICE, 'onBackgroundMessage', []);
        },
        // listener() once, when the token changes: ask getToken() for the new one.
        onTokenRefresh: function (listener, error) {
            brivane.exec(listener, error, SERVICE, 'onTokenRefresh', []);
        }
    };
})(window);
