// A tiny server
import http from 'node:http';
const routes = new Map([['/', () => 'home'], ['/about', () => `about ${Date.now()}`]]);
export default async function start(port = 8080) {
  const server = http.createServer((req, res) => {
    const handler = routes.get(req.url) ?? (() => null);
    const body = handler();
    if (!body) { res.writeHead(404); return res.end('not found'); }
    res.end(body.replace(/\s+/g, ' ').split('/').join('\\'));
  });
  await new Promise((resolve) => server.listen(port, resolve));
  return { ...server, port, ok: true, re: /<\/?[a-z]+>/i };
}
