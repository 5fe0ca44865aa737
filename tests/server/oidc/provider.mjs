// A real OpenID Connect provider (oidc-provider) for kiv-server's sign-in tests, on a free
// loopback port. It prints "listening PORT" once it accepts connections. Two accounts sign in
// with a password: ann / ann-pass and ben / ben-pass. The client "kiv" (secret "kiv-secret")
// must use PKCE.
//
// Test controls (plain HTTP on the same port):
//   POST /test-control/client  body: the redirect URI; starts a fresh provider for it
//   POST /test-control/tamper  body: "on" or "off"; "on" changes the subject inside every ID
//                              token the token endpoint hands out, after it was signed
import crypto from 'node:crypto';
import http from 'node:http';
import Provider from 'oidc-provider';

const accounts = {
  ann: { password: 'ann-pass', email: 'ann@example.org', name: 'Ann' },
  ben: { password: 'ben-pass', email: 'ben@example.org', name: 'Ben' },
};
const signingKey = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 }).privateKey.export({
  format: 'jwk',
});
let provider = null;
let tamper = false;

function readBody(req) {
  return new Promise((resolve) => {
    let body = '';
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => resolve(body));
  });
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function page(res, status, html) {
  res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end(`<!doctype html><meta charset="utf-8"><title>Test provider</title>${html}`);
}

function loginForm(uid, message) {
  return `<h1>Sign in</h1>${message ? `<p class="error">${escapeHtml(message)}</p>` : ''}
<form method="post" action="/interaction/${uid}/login">
<input type="hidden" name="uid" value="${uid}">
<input name="login" value=""><input type="password" name="password" value="">
<button type="submit">Sign in</button></form>`;
}

function consentForm(uid, client) {
  return `<h1>Allow ${escapeHtml(client)}?</h1>
<form method="post" action="/interaction/${uid}/confirm"><button type="submit">Allow</button></form>
<form method="post" action="/interaction/${uid}/abort"><button type="submit">Deny</button></form>`;
}

function makeProvider(issuer, redirectUri) {
  const p = new Provider(issuer, {
    clients: [{
      client_id: 'kiv',
      client_secret: 'kiv-secret',
      redirect_uris: [redirectUri],
      grant_types: ['authorization_code'],
      response_types: ['code'],
    }],
    pkce: { required: () => true },
    features: { devInteractions: { enabled: false } },
    interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
    claims: { openid: ['sub'], email: ['email', 'email_verified'], profile: ['name'] },
    findAccount: (ctx, id) => (accounts[id] ? {
      accountId: id,
      claims: () => ({
        sub: id, email: accounts[id].email, email_verified: true, name: accounts[id].name,
      }),
    } : undefined),
    jwks: { keys: [{ ...signingKey, kid: 'test-rsa', use: 'sig', alg: 'RS256' }] },
    cookies: { keys: [crypto.randomBytes(32).toString('hex')] },
    renderError: (ctx, out) => {
      ctx.type = 'html';
      ctx.body = `<p>${escapeHtml(out.error)}: ${escapeHtml(out.error_description)}</p>`;
    },
  });
  p.use(async (ctx, next) => {
    await next();
    if (tamper && ctx.path === '/token' && ctx.body && ctx.body.id_token) {
      const [header, payload, signature] = ctx.body.id_token.split('.');
      const claims = JSON.parse(Buffer.from(payload, 'base64url').toString());
      claims.sub = 'ben';
      ctx.body = { ...ctx.body, id_token: [header, Buffer.from(JSON.stringify(claims)).toString('base64url'), signature].join('.') };
    }
  });
  return p;
}

async function interaction(req, res, uid, action) {
  const details = await provider.interactionDetails(req, res);
  if (req.method === 'GET') {
    if (details.prompt.name === 'login') return page(res, 200, loginForm(uid));
    return page(res, 200, consentForm(uid, details.params.client_id));
  }
  const form = new URLSearchParams(await readBody(req));
  if (action === 'login') {
    const account = accounts[form.get('login')];
    if (!account || account.password !== form.get('password')) {
      return page(res, 200, loginForm(uid, 'Wrong login or password'));
    }
    return provider.interactionFinished(req, res, { login: { accountId: form.get('login') } },
      { mergeWithLastSubmission: false });
  }
  if (action === 'abort') {
    return provider.interactionFinished(req, res, {
      error: 'access_denied', error_description: 'The user denied the request',
    }, { mergeWithLastSubmission: false });
  }
  const { prompt: { details: missing }, params, session: { accountId } } = details;
  const grant = details.grantId ? await provider.Grant.find(details.grantId)
    : new provider.Grant({ accountId, clientId: params.client_id });
  if (missing.missingOIDCScope) grant.addOIDCScope(missing.missingOIDCScope.join(' '));
  if (missing.missingOIDCClaims) grant.addOIDCClaims(missing.missingOIDCClaims);
  const grantId = await grant.save();
  return provider.interactionFinished(req, res, { consent: { grantId } },
    { mergeWithLastSubmission: true });
}

const server = http.createServer(async (req, res) => {
  try {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'POST' && url.pathname === '/test-control/client') {
      const { port } = server.address();
      provider = makeProvider(`http://127.0.0.1:${port}`, (await readBody(req)).trim());
      res.writeHead(204).end();
      return;
    }
    if (req.method === 'POST' && url.pathname === '/test-control/tamper') {
      tamper = (await readBody(req)).trim() === 'on';
      res.writeHead(204).end();
      return;
    }
    if (!provider) {
      res.writeHead(503).end();
      return;
    }
    const match = url.pathname.match(/^\/interaction\/([^/]+)(?:\/(login|confirm|abort))?$/);
    if (match) {
      await interaction(req, res, match[1], match[2]);
      return;
    }
    provider.callback()(req, res);
  } catch (error) {
    if (!res.headersSent) page(res, 500, `<p>${escapeHtml(error.message)}</p>`);
  }
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});
// The test closes our standard input when it is done; do not outlive it.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
