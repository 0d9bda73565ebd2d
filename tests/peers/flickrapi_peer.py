"""python3-flickrapi against the Corvane sandbox, one scenario a run.

Usage: python3 flickrapi_peer.py SCENARIO
SCENARIO: oauth-login, rest-calls, json, upload-visibility.
Environment: SANDBOX_BASE (http://127.0.0.1:PORT), SANDBOX_KEY, SANDBOX_SECRET,
SANDBOX_EXE (corvane-sandbox, whose `press` is the user at the browser) and
HOME, a scratch folder where flickrapi keeps its token cache (~/.flickr).

Each failure is one line on standard error naming the client, the request
and the sandbox's answer; the exit status is 1 when there was one.
"""

import ipaddress
import os
import socket
import sqlite3
import subprocess
import sys
from xml.etree import ElementTree

import flickrapi
import requests

CLIENT = "python3-flickrapi " + flickrapi.__version__
BASE = os.environ["SANDBOX_BASE"]
KEY = os.environ["SANDBOX_KEY"]
SECRET = os.environ["SANDBOX_SECRET"]
LEA = "49503187524@N01"
FAILURES = []


# Nothing leaves the machine: every connection goes to a loopback address.
_connect = socket.socket.connect


def _loopback_only(sock, address):
    host = address[0] if isinstance(address, tuple) else address
    if not ipaddress.ip_address(socket.gethostbyname(host)).is_loopback:
        raise OSError("refused a connection off loopback: %r" % (address,))
    return _connect(sock, address)


socket.socket.connect = _loopback_only

# The latest answer, for the failure lines.
LAST = {"answer": "(no answer)"}
_send = requests.sessions.Session.send


def _remember(session, request, **kwargs):
    response = _send(session, request, **kwargs)
    LAST["answer"] = "HTTP %d %s" % (response.status_code, response.text[:2000])
    return response


requests.sessions.Session.send = _remember


def fail(request, problem):
    FAILURES.append("%s: %s: %s; the sandbox answered: %s" %
                    (CLIENT, request, problem, LAST["answer"]))


def check(request, condition, problem):
    if not condition:
        fail(request, problem)
    return condition


def call(request, function, **kwargs):
    """The answer of one call that answers something, or None after noting its failure."""
    try:
        return function(**kwargs)
    except Exception as error:  # any failure of the client is the report
        fail("%s %r" % (request, kwargs), "raised %s: %s" % (type(error).__name__, error))
        return None


def prepare_token_cache():
    """flickrapi 2.1.2 creates the tables of its token cache in a transaction
    that it never commits (Python 3.6 and later), so a fresh cache fails its
    first read; they are made here as it makes them, committed."""
    folder = os.path.join(os.environ["HOME"], ".flickr")
    os.makedirs(folder, exist_ok=True)
    db = sqlite3.connect(os.path.join(folder, "oauth-tokens.sqlite"))
    with db:
        db.execute("CREATE TABLE IF NOT EXISTS oauth_cache_db_version (version int not null)")
        if db.execute("SELECT version FROM oauth_cache_db_version").fetchone() is None:
            db.execute("INSERT INTO oauth_cache_db_version (version) VALUES (1)")
        db.execute("""CREATE TABLE IF NOT EXISTS oauth_tokens (
                      api_key varchar(64) not null,
                      lookup_key varchar(64) not null default '',
                      oauth_token varchar(64) not null,
                      oauth_token_secret varchar(64) not null,
                      access_level varchar(6) not null,
                      fullname varchar(255) not null,
                      username varchar(255) not null,
                      user_nsid varchar(64) not null,
                      PRIMARY KEY(api_key, lookup_key))""")
    db.close()


def client():
    api = flickrapi.FlickrAPI(KEY, SECRET, format="etree")
    api.REST_URL = BASE + "/services/rest/"
    api.UPLOAD_URL = BASE + "/services/upload/"
    oauth = api.flickr_oauth
    oauth.REQUEST_TOKEN_URL = BASE + "/services/oauth/request_token"
    oauth.AUTHORIZE_URL = BASE + "/services/oauth/authorize"
    oauth.ACCESS_TOKEN_URL = BASE + "/services/oauth/access_token"
    return api


def press(url):
    """The user presses Authorize: the sandbox's login robot; the code it shows."""
    done = subprocess.run([os.environ["SANDBOX_EXE"], "press", url], capture_output=True,
                          text=True, check=False)
    check("corvane-sandbox press " + url, done.returncode == 0,
          "exit %d: %s" % (done.returncode, done.stderr))
    return done.stdout.strip()


def login(perms="write"):
    """An OAuth login signed in the Authorization header; the client, or None
    after noting the failure."""
    api = client()
    step = "request_token oauth_callback=oob"
    try:
        api.get_request_token(oauth_callback="oob")
        url = api.auth_url(perms=perms)
        step = "access_token after pressing Authorize on " + url
        api.get_access_token(press(url))
    except Exception as error:  # any failure of the client is the report
        fail(step, "raised %s: %s" % (type(error).__name__, error))
        return None
    return api


def scenario_oauth_login():
    api = login()
    if api is None:
        return
    token = api.token_cache.token
    check("access_token", token.user_nsid == LEA and token.username == "léa.martin",
          "the token names %s (%s)" % (token.user_nsid, token.username))
    check("flickr.auth.oauth.checkToken", api.token_valid(perms="write"),
          "the token is not valid for write")
    # A second client finds the token in the cache file and needs no login.
    flickrapi.tokencache.OAuthTokenCache.RAM_CACHE.clear()
    again = client()
    check("flickr.auth.oauth.checkToken from the cache", again.token_valid(perms="write"),
          "the cached token is not valid")


# Values that need encoding in a query, a form or a signature base string.
AWKWARD = {
    "blank": "a b",
    "amp": "Night & Day",
    "equals": "x=y",
    "plus": "1+1",
    "tilde": "~home",
    "star": "a*b",
    "utf8": "café crème ✓",
    "mixed": " &=+~*é",
}


def expect_text(request, answer, path, expected):
    if answer is None:
        return
    found = answer.findtext(path)
    check(request, found == expected, "%s is %r, not %r" % (path, found, expected))


def expect_error(request, function, code, **kwargs):
    try:
        function(**kwargs)
        fail("%s %r" % (request, kwargs), "no error %s" % code)
    except flickrapi.FlickrError as error:
        check("%s %r" % (request, kwargs), str(error.code) == code,
              "error %s, not %s" % (error.code, code))


def scenario_rest_calls():
    api = login()
    if api is None:
        return
    check("flickr.auth.oauth.checkToken", api.token_valid(perms="write"),
          "the token is not valid for write")
    echo = call("flickr.test.echo", api.test.echo, **AWKWARD)
    for name, value in AWKWARD.items():
        expect_text("flickr.test.echo %s=%r" % (name, value), echo, name, value)
    expect_text("flickr.test.login", call("flickr.test.login", api.test.login), "user/username",
                "léa.martin")
    call("flickr.test.null", api.test.null)
    methods = call("flickr.reflection.getMethods", api.reflection.getMethods)
    check("flickr.reflection.getMethods",
          methods is not None and "flickr.test.echo" in [m.text for m in methods.iter("method")],
          "flickr.test.echo is not listed")
    # Its own argument is called method_name, which flickrapi's call builder
    # takes for the method itself, so it goes through the unparsed call.
    raw = call("flickr.reflection.getMethodInfo", api._flickr_call,
               method="flickr.reflection.getMethodInfo", method_name="flickr.test.login",
               format="rest")
    info = None if raw is None else ElementTree.fromstring(raw).find("method")
    check("flickr.reflection.getMethodInfo method_name=flickr.test.login",
          info is not None and info.get("needslogin") == "1",
          "flickr.test.login does not need a login")

    user = call("flickr.people.findByEmail", api.people.findByEmail,
                find_email="lea.martin@example.com")
    check("flickr.people.findByEmail", user is not None and user.find("user").get("nsid") == LEA,
          "not Léa")
    expect_text("flickr.people.getInfo", call("flickr.people.getInfo", api.people.getInfo,
                                              user_id=LEA), "person/realname", 'Léa "Lou" Martin')
    call("flickr.contacts.getPublicList", api.contacts.getPublicList, user_id=LEA)
    call("flickr.tags.getListUser", api.tags.getListUser, user_id=LEA)

    searches = {
        "Night & Day": "Night & Day",
        "café": "Café crème",
        "rivière <au soir>": "Pont & rivière <au soir>",
    }
    for text, title in searches.items():
        found = call("flickr.photos.search", api.photos.search, user_id=LEA, text=text,
                     extras="date_upload, owner_name")
        if found is not None:
            ids = [photo.get("id") for photo in found.iter("photo")]
            check("flickr.photos.search text=%r" % text, ids, "found nothing")
            if ids:
                info = call("flickr.photos.getInfo", api.photos.getInfo, photo_id=ids[0])
                expect_text("flickr.photos.getInfo of the photo found with %r" % text, info,
                            "photo/title", title)
    if found is not None and ids:
        sizes = call("flickr.photos.getSizes", api.photos.getSizes, photo_id=ids[0])
        check("flickr.photos.getSizes", sizes is not None and
              all(size.get("source", "").startswith(BASE + "/") for size in sizes.iter("size")),
              "a size whose source is not on the sandbox")
        call("flickr.photos.getExif", api.photos.getExif, photo_id=ids[0])
        call("flickr.photos.getAllContexts", api.photos.getAllContexts, photo_id=ids[0])
        call("flickr.photos.comments.getList", api.photos.comments.getList, photo_id=ids[0])
    recent = call("flickr.photos.recentlyUpdated", api.photos.recentlyUpdated, min_date="0",
                  extras="last_update")
    check("flickr.photos.recentlyUpdated", recent is not None and recent.find("photos/photo")
          is not None, "nothing updated since 1970")
    sets = call("flickr.photosets.getList", api.photosets.getList, user_id=LEA)
    if sets is not None and check("flickr.photosets.getList", sets.find("photosets/photoset")
                                  is not None, "no photoset"):
        first = sets.find("photosets/photoset").get("id")
        call("flickr.photosets.getInfo", api.photosets.getInfo, photoset_id=first)
        call("flickr.photosets.getPhotos", api.photosets.getPhotos, photoset_id=first)
    limits = call("flickr.people.getLimits", api.people.getLimits)
    check("flickr.people.getLimits", limits is not None and limits.find("person/photos")
          is not None, "no photo limits")
    own = call("flickr.people.getPhotos", api.people.getPhotos, user_id="me",
               extras="machine_tags, date_upload", per_page="500")
    own_ids = [] if own is None else [photo.get("id") for photo in own.iter("photo")]
    if check("flickr.people.getPhotos", len(own_ids) >= 2, "fewer than two own photos"):
        made = call("flickr.photosets.create", api.photosets.create,
                    title=AWKWARD["mixed"] + AWKWARD["utf8"], primary_photo_id=own_ids[0])
        made_id = None if made is None else made.find("photoset").get("id")
        if check("flickr.photosets.create", made_id, "no photoset id"):
            call("flickr.photosets.addPhoto", api.photosets.addPhoto, photoset_id=made_id,
                 photo_id=own_ids[1])
            expect_text("flickr.photosets.getInfo of the new set",
                        call("flickr.photosets.getInfo", api.photosets.getInfo,
                             photoset_id=made_id), "photoset/title", AWKWARD["mixed"] + AWKWARD["utf8"])
    tickets = call("flickr.photos.upload.checkTickets", api.photos.upload.checkTickets,
                   tickets="1-unknown")
    check("flickr.photos.upload.checkTickets", tickets is not None and
          tickets.find("uploader/ticket").get("invalid") == "1", "an unknown ticket is valid")
    browse = call("flickr.groups.browse", api.groups.browse)
    if browse is not None:
        groups = [group.get("nsid") for group in browse.iter("group")]
        if check("flickr.groups.browse", groups, "no group at the top"):
            call("flickr.groups.getInfo", api.groups.getInfo, group_id=groups[0])

    # The login methods of the frob scheme answer this client too, with the
    # service's refusals for what it does not hold.
    frob = call("flickr.auth.getFrob", api.auth.getFrob)
    frob = frob.findtext("frob") if frob is not None else None
    check("flickr.auth.getFrob", frob, "no frob")
    expect_error("flickr.auth.getToken", api.auth.getToken, "108", frob=frob or "")
    expect_error("flickr.auth.checkToken", api.auth.checkToken, "98", auth_token="1-2")
    expect_error("flickr.auth.oauth.getAccessToken", api.auth.oauth.getAccessToken, "98",
                 auth_token="1-2")
    expect_error("flickr.people.getInfo", api.people.getInfo, "1", user_id="nobody & co")


def scenario_json():
    api = login()
    if api is None:
        return
    user = call("flickr.people.findByEmail (parsed-json)", api.people.findByEmail,
                find_email="lea.martin@example.com", format="parsed-json")
    if user is not None:
        check("flickr.people.findByEmail (parsed-json)",
              user.get("stat") == "ok" and user["user"]["nsid"] == LEA and
              user["user"]["username"]["_content"] == "léa.martin", "answer %r" % user)
    echo = call("flickr.test.echo (parsed-json)", api.test.echo, text="a & b", format="parsed-json")
    if echo is not None:
        check("flickr.test.echo (parsed-json)", echo["text"]["_content"] == "a & b",
              "answer %r" % echo)
    raw = call("flickr.test.null (json)", api.test.null, format="json", nojsoncallback=None)
    check("flickr.test.null (json, with its callback)", raw == b'jsonFlickrApi({"stat":"ok"})',
          "answer %r" % raw)
    expect_error("flickr.people.getInfo (parsed-json)", api.people.getInfo, "1",
                 user_id="nobody", format="parsed-json")


VISIBILITIES = {
    "public": ("1", "0", "0"),
    "private": ("0", "0", "0"),
    "friends": ("0", "1", "0"),
    "family": ("0", "0", "1"),
    "friends and family": ("0", "1", "1"),
}


def scenario_upload_visibility():
    api = login()
    if api is None:
        return
    photo = os.path.join(os.environ["HOME"], "pier & sea.jpg")
    with open(photo, "wb") as out:
        out.write(b"\xff\xd8 not really a JPEG \x00\xff")
    for name, (public, friend, family) in VISIBILITIES.items():
        request = "upload %s (is_public=%s is_friend=%s is_family=%s)" % (name, public, friend,
                                                                          family)
        answer = call(request, api.upload, filename=photo, title="Pier, " + name,
                      is_public=public, is_friend=friend, is_family=family)
        if answer is None:
            continue
        photo_id = answer.findtext("photoid")
        if not check(request, photo_id, "no photo id"):
            continue
        info = call("flickr.photos.getInfo of the " + name + " upload", api.photos.getInfo,
                    photo_id=photo_id)
        if info is None:
            continue
        seen = info.find("photo/visibility")
        got = tuple(seen.get(flag) for flag in ("ispublic", "isfriend", "isfamily"))
        check("flickr.photos.getInfo of the " + name + " upload", got == (public, friend, family),
              "visibility %r, not %r" % (got, (public, friend, family)))
        expect_text("flickr.photos.getInfo of the " + name + " upload", info, "photo/title",
                    "Pier, " + name)


SCENARIOS = {
    "oauth-login": scenario_oauth_login,
    "rest-calls": scenario_rest_calls,
    "json": scenario_json,
    "upload-visibility": scenario_upload_visibility,
}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in SCENARIOS:
        sys.exit("usage: flickrapi_peer.py " + "|".join(SCENARIOS))
    prepare_token_cache()
    SCENARIOS[sys.argv[1]]()
    for line in FAILURES:
        print(line, file=sys.stderr)
    sys.exit(1 if FAILURES else 0)
