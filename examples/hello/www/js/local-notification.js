// Schedules a notification five seconds ahead, lists what is pending and shows the events that
// come back, a click on the notification among them.
document.addEventListener('deviceready', function () {
    var local = brivane.plugins.notification.local;
    var next = 1;

    function show(text) {
        var item = document.createElement('li');
        item.textContent = new Date().toLocaleTimeString() + ' ' + text;
        document.getElementById('events').appendChild(item);
    }
    function refresh() {
        local.getScheduledIds().then(function (ids) {
            document.getElementById('pending').textContent = JSON.stringify(ids);
        });
    }

    ['add', 'trigger', 'click', 'clear', 'cancel', 'cancelall', 'snooze'].forEach(function (name) {
        local.on(name, function (notification, data) {
            show(name + (notification ? ' #' + notification.id + ' ' + notification.title : ''));
            refresh();
        });
    });

    local.addActions('demo', [{ id: 'snooze', title: 'Snooze' }]);
    local.requestPermission().then(function (granted) {
        document.getElementById('permission').textContent =
            granted ? 'Notifications are allowed.' : 'No notification server: nothing will be shown.';
    });
    document.getElementById('schedule').addEventListener('click', function () {
        var id = next++;
        local.schedule({
            id: id, title: 'Hello from Brivane', text: 'Notification #' + id,
            actionGroupId: 'demo', priority: 1,
            trigger: { type: 'calendar', in: 5, unit: 'second' }
        }).then(refresh);
    });
    document.getElementById('cancel').addEventListener('click', function () {
        local.cancelAll().then(refresh);
    });
    refresh();
});
