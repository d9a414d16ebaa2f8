// Push messages sent with `brivane push org.brivane.hello JSON`, in front and in the background.
document.addEventListener('deviceready', function () {
    var push = brivane.push;
    function add(kind, message) {
        var li = document.createElement('li');
        li.textContent = kind + ': ' + JSON.stringify(message);
        document.getElementById('messages').appendChild(li);
    }
    push.onMessage(function (message) { add('in front', message); });
    push.onBackgroundMessage(function (message) { add('background', message); });
    push.onTokenRefresh(function () { push.getToken().then(showToken); });
    function showToken(token) {
        document.getElementById('token').textContent = token ? token.substring(0, 8) + '…' : 'none yet';
    }
    push.getToken().then(showToken);
    push.subscribe('news');
    push.requestPermission().then(function (deviceToken) {
        document.getElementById('permission').textContent =
            'Registered (device token of ' + deviceToken.byteLength + ' bytes).';
    }, function (reason) {
        document.getElementById('permission').textContent = 'Not registered: ' + reason;
    });
});
