// The page side of the Brivane bridge. Commands wait in a queue here; the page signals the shell
// with a load of a "qix:" URL, and the shell pulls them with nativeFetchMessages(). Results come
// back through nativeCallback(), which also hands over commands queued meanwhile.
(function (global) {
    'use strict';
    if (global.brivane) return;

    var modules = {};
    var queue = [];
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

    function encodeArgument(arg) {
        if (arg instanceof ArrayBuffer) return { BRVType: 'ArrayBuffer', data: toBase64(arg) };
        if (ArrayBuffer.isView(arg)) {
            return { BRVType: 'ArrayBuffer',
                     data: toBase64(arg.buffer.slice(arg.byteOffset, arg.byteOffset + arg.byteLength)) };
        }
        return arg;
    }

    function decodePayload(payload) {
        if (payload && payload.BRVType === 'ArrayBuffer') return fromBase64(payload.data);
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

    function exec(success, fail, service, action, args) {
        var callbackId = service + nextCallbackId++;
        if (success || fail) callbacks[callbackId] = { success: success, fail: fail };
        queue.push([callbackId, service, action, (args || []).map(encodeArgument)]);
        // Inside a native call the shell collects the queue when the call returns.
        if (queue.length === 1 && !inNativeCall) signal();
    }

    function nativeFetchMessages() {
        if (!queue.length) return '';
        var json = JSON.stringify(queue);
        queue = [];
        return json;
    }

    function nativeEvalAndFetch(fn) {
        inNativeCall++;
        try { fn(); } finally { inNativeCall--; }
        return nativeFetchMessages();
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
        return nativeFetchMessages();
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
