# Perl's Flickr::API and Flickr::Upload against the Corvane sandbox: the
# legacy frob login, REST calls signed with api_sig, and an upload with each
# visibility read back with flickr.photos.getInfo.
#
# Usage: perl flickr_upload_peer.pl
# Environment: SANDBOX_BASE (http://127.0.0.1:PORT), SANDBOX_KEY, SANDBOX_SECRET,
# SANDBOX_EXE (corvane-sandbox, whose `press` is the user at the browser) and
# HOME, a scratch folder for the photo file.
#
# Each failure is one line on standard error naming the client, the request
# and the sandbox's answer; the exit status is 1 when there was one.
use strict;
use warnings;

use Encode qw(encode_utf8);
use Flickr::API;
use Flickr::Upload;

my $base   = $ENV{SANDBOX_BASE};
my $key    = $ENV{SANDBOX_KEY};
my $secret = $ENV{SANDBOX_SECRET};
my $client = "Perl Flickr::API $Flickr::API::VERSION, Flickr::Upload $Flickr::Upload::VERSION";
my $lea    = '49503187524@N01';
my @failures;

sub fail_with {
    my ($request, $problem, $answer) = @_;
    $answer = '(no answer)' unless defined $answer && length $answer;
    push @failures, "$client: $request: $problem; the sandbox answered: $answer";
}

# Nothing leaves the machine: every request goes to a loopback address.
sub loopback_only {
    my ($agent) = @_;
    $agent->env_proxy(0) if $agent->can('env_proxy');
    $agent->proxy([ 'http', 'https' ], undef);
    $agent->add_handler(
        request_prepare => sub {
            my ($request) = @_;
            my $host = $request->uri->host;
            die "refused a request off loopback: $host\n"
              unless $host =~ /^(?:127\.\d+\.\d+\.\d+|localhost|::1)$/;
            return;
        });
    return $agent;
}

# The answer of one REST call as a hash, or undef after noting its failure.
sub call {
    my ($api, $method, $args) = @_;
    my $request = "$method " . join(', ', map { "$_=$args->{$_}" } sort keys %$args);
    my $response = $api->execute_method($method, {%$args});
    unless ($response->{success}) {
        fail_with($request, "error $response->{error_code} $response->{error_message}",
            $response->decoded_content);
        return;
    }
    return $response->as_hash;
}

sub check {
    my ($request, $ok, $problem, $answer) = @_;
    fail_with($request, $problem, $answer) unless $ok;
    return $ok;
}

# A text as UTF-8 bytes, for comparing with the bytes this script holds.
sub bytes_of {
    my ($text) = @_;
    return defined $text && !ref $text ? encode_utf8($text) : '';
}

my $api = loopback_only(Flickr::API->new({
    api_key    => $key,
    api_secret => $secret,
    rest_uri   => "$base/services/rest/",
    auth_uri   => "$base/services/auth/",
}));

# The frob login: a frob, the login page pressed by the sandbox's login
# robot, the token.
my $frob = call($api, 'flickr.auth.getFrob', {});
$frob = $frob->{frob} if $frob;
unless ($frob) {
    fail_with('flickr.auth.getFrob', 'no frob', '');
    print STDERR "$_\n" for @failures;
    exit 1;
}
my $url = $api->request_auth_url('write', $frob);
my $pressed = system($ENV{SANDBOX_EXE}, 'press', "$url");
check("corvane-sandbox press $url", $pressed == 0, "exit status $pressed", '');
my $stat = $api->flickr_access_token($frob);
my $token = $api->{fauth}->{token};
check("flickr.auth.getToken frob=$frob", ($stat // '') eq 'ok' && $token, 'no token', '');
# As bytes: Flickr::API (unicode => 0) signs bytes, and a text that its XML
# reader made would turn every UTF-8 value sent beside it into UTF-8 twice.
$token = encode_utf8($token // '');

my $checked = call($api, 'flickr.auth.checkToken', { auth_token => $token });
check('flickr.auth.checkToken', $checked && $checked->{auth}->{perms} eq 'write'
      && $checked->{auth}->{user}->{nsid} eq $lea,
    'not a write token of Léa', '') if $checked;

# Values that need encoding, in a signed call and in an unsigned one.
my %awkward = (
    blank  => 'a b',
    amp    => 'Night & Day',
    equals => 'x=y',
    plus   => '1+1',
    tilde  => '~home',
    star   => 'a*b',
    utf8   => "caf\xc3\xa9 cr\xc3\xa8me \xe2\x9c\x93",
);
for my $signed (0, 1) {
    my %args = %awkward;
    $args{auth_token} = $token if $signed;
    my $echo = call($api, 'flickr.test.echo', \%args) or next;
    for my $name (sort keys %awkward) {
        my $got = bytes_of($echo->{$name});
        check("flickr.test.echo $name=$awkward{$name}" . ($signed ? ' (signed)' : ''),
            $got eq $awkward{$name}, "echoed '$got'", '');
    }
}
my $found = call($api, 'flickr.photos.search',
    { user_id => $lea, text => 'Night & Day', auth_token => $token });
if ($found) {
    my $photo = $found->{photos}->{photo};
    check('flickr.photos.search text=Night & Day',
        ref $photo eq 'HASH' && bytes_of($photo->{title}) eq 'Night & Day',
        'did not find the photo "Night & Day"', '');
}

# An upload with each visibility, read back with photos.getInfo.
my $file = "$ENV{HOME}/quay.jpg";
open(my $out, '>:raw', $file) or die "cannot write $file: $!";
print $out "\xff\xd8 not really a JPEG \x00\xff";
close($out);
my $uploader = loopback_only(Flickr::Upload->new({ key => $key, secret => $secret }));
my @visibilities = (
    [ 'public',             1, 0, 0 ],
    [ 'private',            0, 0, 0 ],
    [ 'friends',            0, 1, 0 ],
    [ 'family',             0, 0, 1 ],
    [ 'friends and family', 0, 1, 1 ],
);
for my $visibility (@visibilities) {
    my ($name, @flags) = @$visibility;
    my $request = "upload $name (is_public=$flags[0] is_friend=$flags[1] is_family=$flags[2])";
    my $id = $uploader->upload(
        photo      => $file,
        auth_token => $token,
        title      => "Quay, $name",
        is_public  => $flags[0],
        is_friend  => $flags[1],
        is_family  => $flags[2],
        uri        => "$base/services/upload/");
    next unless check($request, $id, 'no photo id', '(the uploader printed it above)');
    my $info = call($api, 'flickr.photos.getInfo', { photo_id => $id, auth_token => $token })
      or next;
    my $seen = $info->{photo}->{visibility};
    my @got = map { $seen->{$_} // '?' } qw(ispublic isfriend isfamily);
    check("flickr.photos.getInfo of the $name upload", "@got" eq "@flags",
        "visibility @got, not @flags", '');
    check("flickr.photos.getInfo of the $name upload",
        bytes_of($info->{photo}->{title}) eq "Quay, $name", 'another title', '');
}

# The legacy token traded for an OAuth pair stops working.
my $pair = call($api, 'flickr.auth.oauth.getAccessToken', { auth_token => $token });
if ($pair) {
    check('flickr.auth.oauth.getAccessToken', $pair->{auth}->{access_token}->{oauth_token},
        'no OAuth token', '');
    my $after = $api->execute_method('flickr.auth.checkToken', { auth_token => $token });
    check('flickr.auth.checkToken after the trade', !$after->{success}
          && $after->{error_code} == 98, 'the legacy token still works',
        $after->decoded_content);
}

print STDERR "$_\n" for @failures;
exit(@failures ? 1 : 0);
