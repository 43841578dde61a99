// Aggregate reads: many getters into one record.  Each part is read with its
// own getter; bytes no part covers stay zero.
#include <string.h>

#include "settings/accessors.h"

// Fills one large record by clearing it and then letting each part's getter write into its own
// member. The camera record holds the image settings; the device record repeats many of them
// through the same getters and adds network, user, event and service settings. The getters'
// results are not collected, so the returned 0 says only that the calls were made. Both functions
// write through the pointer at once, so it must point to a complete record.
extern "C" int rl_getCameraSetting(CameraSetting *all)
{
    // The clearing must come before the getters, since it would wipe what they loaded. It also
    // gives padding between the parts a known value.
    memset(all, 0, sizeof *all);
    rl_getWhiteBalance(&all->whiteBalance);
    rl_getExp(&all->exposure);
    rl_getBrightness(&all->brightness);
    rl_getColorSaturation(&all->colorSaturation);
    rl_getMirrorFlip(&all->mirrorFlip);
    rl_getSharpness(&all->sharpness);
    rl_getContrast(&all->contrast);
    rl_getFrequency(&all->frequency);
    rl_getEffect(&all->effect);
    rl_getEnvMode(&all->envMode);
    rl_getIRCutFilter(&all->irCutFilter);
    rl_getIRLED(&all->irLed);
    rl_getVideoOverlay(&all->videoOverlay);
    rl_getAutoIris(&all->autoIris);
    rl_getShutterSpeed(&all->shutterSpeed);
    rl_getGain(&all->gain);
    rl_getlightSensor(&all->lightSensor);
    rl_getDeNoise(&all->deNoise);
    rl_getMeteringMode(&all->meteringMode);
    return 0;
}

// One getter per part, each into its own bytes of the record.
extern "C" int rl_getDeviceSetting(DeviceSetting *all)
{
    // Besides the parts, this zeroes bytes that no getter below writes, so the caller may pass an
    // uninitialised record.
    memset(all, 0, sizeof *all);
    rl_getChannels(&all->channels);
    rl_getWhiteBalance(&all->whiteBalance);
    rl_getBrightness(&all->brightness);
    rl_getColorSaturation(&all->colorSaturation);
    rl_getMirrorFlip(&all->mirrorFlip);
    rl_getSharpness(&all->sharpness);
    rl_getContrast(&all->contrast);
    rl_getFrequency(&all->frequency);
    rl_getEffect(&all->effect);
    rl_getEnvMode(&all->envMode);
    rl_getIRCutFilter(&all->irCutFilter);
    rl_getIRLED(&all->irLed);
    rl_getVideoOverlay(&all->videoOverlay);
    rl_getAudioDevice(&all->audioDevice);
    rl_getBasicNetwork(&all->basicNetwork);
    rl_getUPnP(&all->upnp);
    rl_getDDNS(&all->ddns);
    rl_getWIFI(&all->wifi);
    rl_getIPFilter(&all->ipFilter);
    rl_getEthernetSetting(&all->ethernet);
    rl_getSyslogSetting(&all->syslog);
    rl_getTimeSetting(&all->time);
    rl_getdevicebasicinfo(&all->deviceBasicInfo);
    rl_getUsers(&all->users);
    rl_getHTTP(&all->http);
    rl_getHTTPS(&all->https);
    rl_getMotionDetections(&all->motionDetection);
    rl_getEventPolicySetting(&all->eventPolicy);
    rl_getEmailSetting(&all->email);
    rl_getFTPSetting(&all->ftp);
    rl_getAlarmMediaInfo(&all->alarmMedia);
    rl_getSambaSetting(&all->samba);
    rl_getComplexitySetting(&all->complexity);
    rl_getGPIOSetting(&all->gpio);
    rl_getMsnbot(&all->msnbot);
    return 0;
}
