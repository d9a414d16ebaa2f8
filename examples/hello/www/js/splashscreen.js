// Shows the launch splash screen again, then hides it after three seconds.
document.addEventListener('deviceready', function () {
    document.getElementById('show').addEventListener('click', function () {
        brivane.splashscreen.show();
        var item = document.createElement('li');
        item.textContent = new Date().toLocaleTimeString() + ' shown';
        document.getElementById('events').appendChild(item);
        setTimeout(function () { brivane.splashscreen.hide(); }, 3000);
    });
});
