// Shows the connection type and every change of it, and the online/offline document events.
document.addEventListener('deviceready', function () {
    function show(text) {
        var item = document.createElement('li');
        item.textContent = new Date().toLocaleTimeString() + ' ' + text;
        document.getElementById('events').appendChild(item);
    }
    brivane.network.onchange(function (type) {
        document.getElementById('type').textContent = type;
        show('type ' + type);
    });
    document.addEventListener('online', function () { show('online'); });
    document.addEventListener('offline', function () { show('offline'); });
});
