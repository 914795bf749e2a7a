# Makes the certificates of the TLS tests with openssl:
#   cmake -DOPENSSL=<openssl> -DOUT=<folder> -P make-test-certs.cmake
#
# ca.crt          the tests' own authority (the client trusts only it)
# server.key      the key of every server certificate below
# localhost.crt   by the authority for localhost, 127.0.0.1 and gateway.test
# wronghost.crt   by the authority for other.example only
# expired.crt     by the authority for localhost and 127.0.0.1, 2001-2002
# selfsigned.crt  for localhost and 127.0.0.1, signed by itself
# Test data only: none of these keys protects anything.

if(NOT OPENSSL OR NOT OUT)
    message(FATAL_ERROR "usage: cmake -DOPENSSL=<openssl> -DOUT=<folder> -P make-test-certs.cmake")
endif()

set(work "${OUT}/work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${OUT}" "${work}/newcerts")

function(run)
    execute_process(COMMAND "${OPENSSL}" ${ARGN} WORKING_DIRECTORY "${work}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "openssl ${ARGN} failed:\n${out}${err}")
    endif()
endfunction()

set(curve -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
set(local "DNS:localhost,IP:127.0.0.1,DNS:gateway.test")

file(WRITE "${work}/ext.cnf" "[local]
subjectAltName = ${local}
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
[other]
subjectAltName = DNS:other.example
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
")
file(WRITE "${work}/ca.cnf" "[ca]
default_ca = test_ca
[test_ca]
database = ${work}/index.txt
new_certs_dir = ${work}/newcerts
serial = ${work}/serial
default_md = sha256
policy = any
[any]
commonName = supplied
")
file(WRITE "${work}/index.txt" "")
file(WRITE "${work}/serial" "1000\n")

run(req -x509 ${curve} -keyout ca.key -out "${OUT}/ca.crt" -days 3650 -subj "/CN=Telvoro test authority"
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
run(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "${OUT}/server.key")
run(req -new -key "${OUT}/server.key" -subj "/CN=localhost" -out server.csr)

run(x509 -req -in server.csr -CA "${OUT}/ca.crt" -CAkey ca.key -set_serial 1 -days 3650
    -extfile ext.cnf -extensions local -out "${OUT}/localhost.crt")
run(x509 -req -in server.csr -CA "${OUT}/ca.crt" -CAkey ca.key -set_serial 2 -days 3650
    -extfile ext.cnf -extensions other -out "${OUT}/wronghost.crt")
run(ca -batch -notext -config ca.cnf -cert "${OUT}/ca.crt" -keyfile ca.key -in server.csr
    -startdate 20010101000000Z -enddate 20020101000000Z -extfile ext.cnf -extensions local
    -out "${OUT}/expired.crt")
run(req -x509 -key "${OUT}/server.key" -subj "/CN=localhost" -days 3650 -addext "subjectAltName=${local}"
    -out "${OUT}/selfsigned.crt")

file(REMOVE_RECURSE "${work}")
