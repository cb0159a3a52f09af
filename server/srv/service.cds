using quorvel from '../db/schema';

// Every request needs a known account; $metadata too.
@requires: 'authenticated-user'
@path: '/odata'
service QuorvelService {
  entity Events           as projection on quorvel.Events;
  entity Guests           as projection on quorvel.Guests;
  entity Guestgroups      as projection on quorvel.Guestgroups;
  entity Guestrelations   as projection on quorvel.Guestrelations;
  entity Tickets          as projection on quorvel.Tickets;
  entity EventRoomlayouts as projection on quorvel.EventRoomlayouts;
  entity Roomobjects      as projection on quorvel.Roomobjects;
  entity Seatings         as projection on quorvel.Seatings;
  entity Seatinfos        as projection on quorvel.Seatinfos;
  entity Reports          as projection on quorvel.Reports;
  entity Roles            as projection on quorvel.Roles;
  entity Images           as projection on quorvel.Images;
  entity Users            as projection on quorvel.Users;
  // Read as one row per event and entity type: the latest write of another run.
  @readonly entity Modiftrackers as select from quorvel.Modiftrackers {
    key FK_event_ID, key Entity_name, Ts_modif, Session_ID
  };
  entity Configs          as projection on quorvel.Configs;
  @readonly entity SeatingLogs as projection on quorvel.SeatingLogs;
  @readonly entity GuestLogs   as projection on quorvel.GuestLogs;
  entity Cardformats      as projection on quorvel.Cardformats;
  entity Cardlayouts      as projection on quorvel.Cardlayouts;
}
