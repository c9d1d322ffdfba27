#!/bin/sh
# Writes the seed corpora under fuzz/corpus/ from the handwritten cases below.
# Run it after changing a case; the fuzzers add what they find elsewhere.
set -eu
cd "$(dirname "$0")"

seed() {  # seed <target> <name> <printf format>
  mkdir -p "corpus/$1"
  printf "$3" > "corpus/$1/$2"
}

seed request_reader get_with_key 'GET /d?k1#x=1&y=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'
seed request_reader post_length 'POST /p?k# HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc'
seed request_reader post_chunked 'POST /p?k# HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: v\r\n\r\n'
seed request_reader absolute_form 'HEAD http://host:99/a%%20b/c#frag?q=%%23 HTTP/1.0\r\n\r\n'
seed request_reader escapes_in_path 'GET /a%%0d%%0aHost:%%20evil/%%u0041\\b%%zz?k#%%0d%%0a HTTP/1.1\r\n\r\n'
seed request_reader surrogate_pair 'GET /%%uD83D%%uDE00/x#y?z HTTP/1.1\r\n\r\n'
seed request_reader bare_lf_and_blank_lines '\r\n\nGET /?a#b HTTP/1.1\nX:y\n\n'
seed request_reader folded_header 'GET /?k#x HTTP/1.1\r\nA: b\r\n folded\r\n\r\n'
seed request_reader two_lengths 'POST /?k# HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab'
seed request_reader browser_form 'POST /form?k HTTP/1.1\r\nHost: [::1]:800\r\nOrigin: null\r\nSec-Fetch-Site: cross-site\r\nHOST: localhost.\r\nContent-Length: 3\r\n\r\na=1'
seed request_reader binary '\026\003\001\000\245\001\000\000\377\376'

seed response_reader length 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello'
seed response_reader continue_then_chunked 'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n0\r\nX: y\r\n\r\n'
seed response_reader until_close_cp1251 'HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=windows-1251\r\n\r\n\317\360\350'
seed response_reader no_content 'HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n'
seed response_reader redirect 'HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n'
seed response_reader utf16_bom 'HTTP/1.1 200 OK\r\nContent-Type: text/html; charset="UTF-16"\r\nConnection: close\r\n\r\n\377\376h\000'
seed response_reader early_close 'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort'
seed response_reader folded_koi8 'HTTP/1.1 200 OK\r\nX: a\r\n  folded\r\ncontent-type: text/plain;charset=koi8-r\r\n\r\n\360\322'
seed response_reader keep_alive_1_0 'HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nokHTTP/1.1'
seed response_reader chunk_cut 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab'
seed response_reader garbage 'garbage\r\n\r\n'

# Key cut inputs: strings separated by a backslash and another character
# (document, query, marker, other query), the rest is the reply text; the
# marker's length is read from the last byte.
seed key_cut simple 'd\\;k1#x=1&y=2\\;X\\;k1#\\;hello\001'
seed key_cut no_key 'a#b/d\\;x=1\\;\\;1#\\;text\000'
seed key_cut key_only 'p\\;k1#\\;\303\251\\;21#\\;\320\236tail\002'
seed key_cut escapes 'a%%0d%%0a\\;k#\r\nHost: evil\\;\\;k#\\;body\003'
