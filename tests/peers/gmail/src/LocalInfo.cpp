// The IP look-up services the client asks when an account is added, answered for loopback: the check-IP page,
// the JSON IP service and the geolocation service. The demo and the tests point the client's local-information
// hosts here, so no outside service is asked.
#include "ServerImpl.h"

namespace vantor::testpeer {

namespace {

using Impl = GmailTestServer::Impl;

constexpr const char* kAddress = "127.0.0.1";

void check_ip_page(Impl&, Call& c) {
    c.res.content_type = "text/html";
    c.res.body = std::string("<html><head><title>Current IP Check</title></head><body>Current IP Address: ") +
                 kAddress + "</body></html>\r\n";
}

void my_ip(Impl& s, Call& c) { s.send_json(c.res, {{"ip", kAddress}, {"country", "Loopback"}, {"cc", "ZZ"}}); }

void geolocation(Impl& s, Call& c) {
    if (c.req.param("auth").value_or("").empty()) return s.send_error(c.res, 401, "missing auth key");
    if (c.req.param("ip").value_or("") != kAddress) return s.send_error(c.res, 404, "unknown address");
    s.send_json(c.res, {{"ip_address", kAddress}, {"country", "Loopback"}, {"country_code", "ZZ"},
                        {"continent", "Loopback"}, {"continent_code", "ZZ"}});
}

}  // namespace

void add_local_info_routes(std::vector<Route>& routes) {
    routes.push_back({"GET", std::regex("^/local-info/check_ip\\.cgi$"), "", AuthKind::none, false, check_ip_page});
    routes.push_back({"GET", std::regex("^/local-info/myip$"), "", AuthKind::none, false, my_ip});
    routes.push_back({"GET", std::regex("^/local-info/geo$"), "", AuthKind::none, false, geolocation});
}

}  // namespace vantor::testpeer
