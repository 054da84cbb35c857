// The npm SignalR client's half of bench_hub: the same two measurements as ours, against the same
// service. Usage: node bench.mjs <origin> <accessToken> <userId> <events> <pings>
// Prints one JSON line of figures on stdout; anything else goes to stderr.
import * as signalR from "@microsoft/signalr";
import { readFile } from "node:fs/promises";

const [origin, accessToken, userId, eventsText, pingsText] = process.argv.slice(2);
const events = Number(eventsText);
const pings = Number(pingsText);
if (!origin || !accessToken || !userId || !(events > 0) || !(pings > 0)) {
    console.error("usage: node bench.mjs <origin> <accessToken> <userId> <events> <pings>");
    process.exit(2);
}

// The same counts of warm-up work as bench_hub gives our client, so both run warm.
const warmUpEvents = 1000;
const warmUpPings = 200;

const here = new URL(".", import.meta.url);
const payload = JSON.parse(await readFile(new URL("payload.json", here), "utf8"));
const { version } = JSON.parse(
    await readFile(new URL("node_modules/@microsoft/signalr/package.json", here), "utf8"));

const nowMs = () => Number(process.hrtime.bigint()) / 1e6;

// Same nearest-rank definition as bench_hub uses for ours.
function percentile(sorted, fraction) {
    const rank = Math.max(1, Math.ceil(fraction * sorted.length));
    return sorted[Math.min(sorted.length, rank) - 1];
}

const connection = new signalR.HubConnectionBuilder()
    .withUrl(`${origin}/hubs/chat`, {
        accessTokenFactory: () => accessToken,
        transport: signalR.HttpTransportType.WebSockets,
        skipNegotiation: false,
    })
    .configureLogging(signalR.LogLevel.Warning)
    .build();

// The handler does what ours does: reads a few fields of the message and counts.
let received = 0;
let contentChars = 0;
let lastId = "";
let expected = 0;
let onAllReceived = () => {};
connection.on("BenchEvent", (message) => {
    lastId = message.id;
    contentChars += message.content.length + message.author.displayName.length;
    if (++received === expected)
        onAllReceived(nowMs());
});

async function pushEvents(count) {
    received = 0;
    expected = count;
    const allReceived = new Promise((resolve) => { onAllReceived = resolve; });
    const started = nowMs();
    const response = await fetch(`${origin}/__test/hub/send`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ userId, target: "BenchEvent", arguments: [payload], repeat: count }),
    });
    const answer = await response.json();
    if (!response.ok || answer.delivered !== count)
        throw new Error(`the service delivered ${JSON.stringify(answer)} instead of ${count} events`);
    const finished = await withTimeout(allReceived, 120000, `only ${received} of ${count} events arrived`);
    return finished - started;
}

function withTimeout(promise, ms, message) {
    let timer;
    const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(message)), ms); });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

try {
    await connection.start();
    await pushEvents(warmUpEvents);
    const eventsMs = await pushEvents(events);
    if (lastId !== payload.id || contentChars === 0)
        throw new Error("the handler did not read the events");

    for (let i = 0; i < warmUpPings; ++i)
        await connection.invoke("Ping");
    const samples = [];
    for (let i = 0; i < pings; ++i) {
        const started = nowMs();
        await connection.invoke("Ping");
        samples.push(nowMs() - started);
    }
    samples.sort((a, b) => a - b);

    await connection.stop();
    process.stdout.write(JSON.stringify({
        client: `@microsoft/signalr ${version}`,
        node: process.version,
        events,
        eventsMs,
        eventsPerSecond: events / (eventsMs / 1000),
        pings,
        pingMedianMs: percentile(samples, 0.5),
        pingP99Ms: percentile(samples, 0.99),
    }) + "\n");
} catch (error) {
    console.error(`bench.mjs: ${error?.message ?? error}`);
    await connection.stop().catch(() => {});
    process.exit(1);
}
