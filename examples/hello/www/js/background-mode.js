// Enables and disables background mode and shows its events; a timer shows the page still runs.
document.addEventListener('deviceready', function () {
    var mode = brivane.plugins.backgroundMode;
    var ticks = 0;
    function show(text) {
        var item = document.createElement('li');
        item.textContent = new Date().toLocaleTimeString() + ' ' + text;
        document.getElementById('events').appendChild(item);
    }
    function state() {
        document.getElementById('state').textContent = mode.isEnabled() ? 'Enabled.' : 'Disabled.';
    }
    mode.on('activate', function () { show('activate'); });
    mode.on('deactivate', function () { show('deactivate'); });
    document.getElementById('enable').addEventListener('click', function () {
        mode.enable().then(state);
    });
    document.getElementById('disable').addEventListener('click', function () {
        mode.disable().then(state);
    });
    setInterval(function () {
        document.getElementById('ticks').textContent = String(++ticks);
    }, 1000);
});
