// Host runtime, injected into our own page at document creation (after qwebchannel.js).
// It gives the page window.fpHost: the bound operations as async functions, event subscription,
// always-on-top and the native file-drop callback. Calls made before the channel is connected
// wait in a queue, so the page may call the host as soon as its script runs.
(function () {
    'use strict';
    if (window.fpHost) return;
    const OPERATIONS = __FP_OPERATIONS__;

    let bridge = null;
    let nextCallId = 1;
    const pendingCalls = new Map();
    const queuedCalls = [];
    const eventHandlers = new Map();
    let dropHandler = null;
    let dropTargetsOnly = false;
    let lastDropTarget = null;

    function send(call) {
        bridge.call(call.id, call.name, JSON.stringify(call.args));
    }

    function callHost(name, args) {
        return new Promise(function (resolve, reject) {
            const call = {id: String(nextCallId++), name: name, args: args};
            pendingCalls.set(call.id, {resolve: resolve, reject: reject});
            if (bridge) send(call); else queuedCalls.push(call);
        });
    }

    function settle(id, ok, payload) {
        const pending = pendingCalls.get(id);
        if (!pending) return;
        pendingCalls.delete(id);
        if (!ok) {
            pending.reject(String(payload));  // the host's error text, as a plain string
            return;
        }
        pending.resolve(payload === '' ? undefined : JSON.parse(payload));
    }

    function deliverEvent(name, payload) {
        const handlers = eventHandlers.get(name);
        if (!handlers) return;
        const record = payload === '' ? {} : JSON.parse(payload);
        for (const handler of handlers.slice()) {
            try {
                handler(record);
            } catch (error) {
                console.error(error);
            }
        }
    }

    function isDropTarget(element) {
        for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
            const marker = getComputedStyle(node).getPropertyValue('--app-drop-target').trim();
            if (marker === 'drop') return true;
        }
        return false;
    }

    function deliverDrop(x, y, paths) {
        if (!dropHandler) return;
        if (dropTargetsOnly) {
            const element = document.elementFromPoint(x, y) || lastDropTarget;
            if (!isDropTarget(element)) return;
        }
        dropHandler(x, y, Array.from(paths));
    }

    function carriesFiles(event) {
        const types = event.dataTransfer ? event.dataTransfer.types : null;
        return !!types && Array.prototype.indexOf.call(types, 'Files') >= 0;
    }

    // A dragged file is never opened or navigated to by the web view; the page still sees the
    // drag events, and the host reports the paths of a drop.
    window.addEventListener('dragover', function (event) {
        if (carriesFiles(event)) event.preventDefault();
    }, true);
    window.addEventListener('drop', function (event) {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        lastDropTarget = event.target;
    }, true);

    const App = {};
    OPERATIONS.forEach(function (name) {
        App[name] = function () {
            return callHost(name, Array.prototype.slice.call(arguments));
        };
    });

    const runtime = {
        EventsOn: function (name, handler) {
            if (!eventHandlers.has(name)) eventHandlers.set(name, []);
            eventHandlers.get(name).push(handler);
            return function () {
                const handlers = eventHandlers.get(name) || [];
                const index = handlers.indexOf(handler);
                if (index >= 0) handlers.splice(index, 1);
            };
        },
        WindowSetAlwaysOnTop: function (flag) {
            if (bridge) bridge.setAlwaysOnTop(!!flag);
            else queuedCalls.push({alwaysOnTop: !!flag});
        },
        OnFileDrop: function (handler, useDropTarget) {
            dropHandler = handler;
            dropTargetsOnly = !!useDropTarget;
        },
        OnFileDropOff: function () {
            dropHandler = null;
        },
    };

    window.fpHost = Object.freeze({App: Object.freeze(App), runtime: Object.freeze(runtime)});

    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.fpBridge;
        bridge.callSettled.connect(settle);
        bridge.hostEvent.connect(deliverEvent);
        bridge.fileDrop.connect(deliverDrop);
        queuedCalls.splice(0).forEach(function (call) {
            if ('alwaysOnTop' in call) bridge.setAlwaysOnTop(call.alwaysOnTop);
            else send(call);
        });
    });
})();
