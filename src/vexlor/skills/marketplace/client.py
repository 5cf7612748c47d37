"""Client of the remote skill marketplace: JSON over HTTP."""

from __future__ import annotations

import http.client
import json
import urllib.error
import urllib.parse
import urllib.request
from typing import Any

from vexlor.skills.domain.exceptions import SkillRemoteError

# The marketplace's base URL; the packaged tool sets it from its own
# configuration, tests point it at a local server.
MARKETPLACE_BASE_URL: str = "https://skills.vexlor.invalid"
REQUEST_TIMEOUT_SECONDS: float = 10.0


def _segment(value: Any) -> str:
    # Every path segment is quoted whole, so a name cannot add segments.
    return urllib.parse.quote(str(value), safe="")


class MarketplaceClient:
    def __init__(self, base_url: str | None = None) -> None:
        self.base_url = (base_url or MARKETPLACE_BASE_URL).rstrip("/")

    def get_by_identifier(self, username: str, skill_name: str, *,
                          share_code: str | None = None) -> dict[str, Any]:
        path = f"/v1/skills/{_segment(username)}/{_segment(skill_name)}"
        reply = self._request("GET", path, {"share_code": share_code})
        if not isinstance(reply, dict):
            raise SkillRemoteError("技能市场返回的技能信息无效", endpoint=self.base_url + path)
        return reply

    def get_download_url(self, skill_id: Any, version: str | None = None, *,
                         share_code: str | None = None) -> str | None:
        path = f"/v1/skills/{_segment(skill_id)}/download-url"
        reply = self._request("GET", path, {"version": version, "share_code": share_code})
        if not isinstance(reply, dict):
            return None
        url = reply.get("download_url")
        return url if isinstance(url, str) else None

    def record_install(self, skill_id: Any, payload: dict[str, Any]) -> Any:
        return self._request("POST", f"/v1/skills/{_segment(skill_id)}/installs", {}, payload)

    def _request(self, method: str, path: str, query: dict[str, str | None],
                 body: Any = None) -> Any:
        params = {k: v for k, v in query.items() if v}
        url = self.base_url + path + (("?" + urllib.parse.urlencode(params)) if params else "")
        # urllib cannot use the user information of an address: it takes it for part of the host
        # name, which then fails to parse (its error quoting the password) or reaches the name
        # service. Such an address is refused before anything is sent, naming the address without it.
        parts = urllib.parse.urlsplit(url)
        if "@" in parts.netloc:
            public = parts._replace(netloc=parts.netloc.rpartition("@")[2]).geturl()
            raise SkillRemoteError("技能市场地址不能包含用户名或密码", endpoint=public)
        data = None
        headers = {"Accept": "application/json"}
        if body is not None:
            data = json.dumps(body, ensure_ascii=False).encode("utf-8")
            headers["Content-Type"] = "application/json; charset=utf-8"
        refusal = None
        try:
            request = urllib.request.Request(url, data=data, headers=headers, method=method)
            with _opener(url).open(request, timeout=REQUEST_TIMEOUT_SECONDS) as response:
                raw = response.read()
        except urllib.error.HTTPError as error:
            error.close()
            raise SkillRemoteError(f"技能市场请求失败，HTTP {error.code}",
                                   endpoint=url, status_code=error.code) from None
        except urllib.error.URLError as error:
            raise SkillRemoteError(f"无法连接技能市场: {error.reason}", endpoint=url) from None
        except (ValueError, http.client.InvalidURL):
            # A proxy setting urllib cannot use is quoted whole in its error, credentials and all.
            # Else the address itself cannot be used: the error quotes what could not be parsed,
            # which may be a part of a password holding a "/", "?" or "#" (where the host then
            # seems to end). Raised apart from the error, which keeps none of it.
            if _proxied(url):
                refusal = SkillRemoteError("代理设置无效", endpoint=url)
            else:
                refusal = SkillRemoteError("技能市场地址无效")
        if refusal is not None:
            raise refusal
        if not raw:
            return None
        try:
            return json.loads(raw.decode("utf-8"))
        except ValueError:
            raise SkillRemoteError("技能市场返回的内容不是 JSON", endpoint=url) from None


def _opener(url: str) -> urllib.request.OpenerDirector:
    """An opener of its own per request, which reads the proxy settings as they are now (urlopen's
    shared one keeps those of its first call for the life of the process). A host the settings
    exempt is reached directly, whatever the settings hold."""
    if _proxied(url):
        return urllib.request.build_opener()
    return urllib.request.build_opener(urllib.request.ProxyHandler({}))


def _proxied(url: str) -> bool:
    parts = urllib.parse.urlsplit(url)
    return parts.scheme in urllib.request.getproxies() and not urllib.request.proxy_bypass(parts.hostname or "")
